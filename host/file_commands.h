#pragma once

#include <string>
#include <vector>

#include "host/files.h"
#include "host/shell/application.h"
#include "host/shell/ipc.h"

// The page's document files: choosing, reading and saving PDFs, and showing the signed copy.
// They use the application's `SharedFiles`, `DialogService` and `Opener` states.
namespace file_commands {

Result<shell::Answer> pick_pdf(shell::App& app, const shell::CommandRequest& request);
Result<shell::Answer> read_pdf(shell::App& app, const shell::CommandRequest& request);
Result<shell::Answer> save_pdf(shell::App& app, const shell::CommandRequest& request);
Result<shell::Answer> open_file(shell::App& app, const shell::CommandRequest& request);
Result<shell::Answer> reveal_file(shell::App& app, const shell::CommandRequest& request);

// Files dropped on a window: the first PDF among them becomes the chosen file, and the page
// hears of the drop through "pdf-dropped" either way.
Result<void> dropped(shell::App& app, shell::Window& window, const std::vector<std::string>& paths);

// A page that replaces one whose web process ended hears through "page-restarted" which
// document the host last read for it (its display text), or null: the document is no longer
// open on the page, and the user has to open it again.
Result<void> page_restarted(shell::App& app, shell::Window& window);

// The x-signed-suffix header of save_pdf, one of the two suffixes the page's languages use.
Result<std::string> signed_suffix(const shell::CommandRequest& request);

// Whether a path's extension is "pdf" in any case ("x.PDF" is, ".pdf" alone has no extension).
bool has_pdf_extension(const files::Path& path);

// The save dialog's proposal for the signed copy of the open document.
struct SaveProposal {
  std::string file_name;
  files::Path folder;  // empty when the open path has none
};
Result<SaveProposal> propose_save(const files::Path& open, const std::string& suffix);

}  // namespace file_commands
