/*
 * Implements the page's PDF file commands and two window events on top of shared file slots, which
 * `files::files` hands out under a lock or refuses with an error. `pick_pdf` and `dropped` record
 * a chosen path. `read_pdf` takes that choice once, reads the file and then records it as opened.
 * `save_pdf` proposes a name from the open path, asks for a location, writes the raw body and
 * records the saved path. `open_file` and `reveal_file` act on that saved path. Scoped blocks take
 * the lock only around slot changes, so it is never held during dialogs, file reads and writes, or
 * window events.
 */
#include "host/file_commands.h"

#include <cstdio>
#include <optional>
#include <system_error>

#include "common/ascii.h"
#include "host/file_io.h"
#include "host/quoted.h"
#include "host/shell/dialogs.h"
#include "host/shell/opener.h"

namespace file_commands {
namespace {

using files::Path;
using shell::Answer;
using shell::Json;

// One static filter, shared by the open dialog and the save dialog.
const shell::FileFilter& pdf_filter() {
  static const shell::FileFilter filter{"PDF", {"pdf"}};
  return filter;
}

// Fails when the slots' lock cannot be taken or no document is open; the tests show "no PDF is
// open" for the latter.
Result<Path> open_path(shell::App& app) {
  auto access = files::files(app.state<files::SharedFiles>());
  RETURN_IF_FAILED(access);
  return (*access)->open();
}

Result<Path> saved_path(shell::App& app) {
  auto access = files::files(app.state<files::SharedFiles>());
  RETURN_IF_FAILED(access);
  return (*access)->saved();
}

// Header values may carry only visible ASCII and tabs.
Result<void> check_header_text(const std::string& value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The cast to unsigned char keeps bytes from 0x80 upward from going negative, so the message
    // reads 0xc3 and not a sign-extended value; "-firmad\xc3\xb3" stops at its first such byte, at
    // offset 7.
    auto byte = static_cast<unsigned char>(value[i]);
    if ((byte >= 32 && byte <= 126) || byte == '\t') continue;
    // 96 bytes hold the fixed wording, two hex digits and the longest `size_t` offset; `snprintf`
    // truncates rather than overruns in any case.
    char reason[96];
    std::snprintf(reason, sizeof reason,
                  "byte 0x%02x at offset %zu is neither visible ASCII nor a tab", byte, i);
    return fail(reason);
  }
  return {};
}

}  // namespace

Result<std::string> signed_suffix(const shell::CommandRequest& request) {
  // Checks run in a fixed order: presence, then printable text, then an exact match. Because of
  // this order, `quoted` only ever sees visible ASCII and tabs.
  const std::string* suffix = request.header("x-signed-suffix");
  if (suffix == nullptr) return fail("save_pdf needs an x-signed-suffix header");
  if (auto text = check_header_text(*suffix); !text) {
    return fail("the x-signed-suffix header is not text: " + text.error());
  }
  // An exact, case-sensitive match: "-SIGNED", "-signed " and "\t-firmado" are all refused.
  if (*suffix != "-signed" && *suffix != "-firmado") {
    return fail("unexpected x-signed-suffix " + ::quoted(*suffix));
  }
  return *suffix;
}

bool has_pdf_extension(const Path& path) {
  // `extension()` keeps the dot and is empty for a name such as ".pdf", so "/in/.pdf" is refused
  // while "/in/..pdf" and "A.PDF" match.
  return ascii::equal_ignoring_case(path.extension().string(), ".pdf");
}

Result<SaveProposal> propose_save(const Path& open, const std::string& suffix) {
  Path name = open.filename();
  // "/" and "/home/ana/" have an empty file name, and "/home/ana/.." has "..", so none of them can
  // name a copy.
  if (name.empty() || name == "." || name == "..") {
    return fail(files::display(open) + " has no file name");
  }
  // `stem()` drops only the last extension: "informe.final.pdf" with "-signed" gives
  // "informe.final-signed.pdf", "acta" gives "acta-signed.pdf", and the dotfile ".pdf" keeps its
  // whole name, giving ".pdf-signed.pdf". A bare "contrato.pdf" gives an empty folder.
  return SaveProposal{files::display(open.stem()) + suffix + ".pdf", open.parent_path()};
}

Result<Answer> pick_pdf(shell::App& app, const shell::CommandRequest&) {
  auto choice = app.state<shell::DialogService>().pick_file({pdf_filter()});
  // A cancelled pick answers null and leaves any earlier choice in place.
  if (choice.cancelled()) return Answer(Json(nullptr));
  if (choice.not_local) return fail("the chosen file is not a local path: " + *choice.not_local);
  // The display text is built before the lock is taken, which keeps the locked block down to the
  // single `choose` call.
  std::string text = files::display(*choice.path);
  {
    auto access = files::files(app.state<files::SharedFiles>());
    RETURN_IF_FAILED(access);
    (*access)->choose(*choice.path);
  }
  return Answer(Json(text));
}

Result<Answer> read_pdf(shell::App& app, const shell::CommandRequest&) {
  Path path;
  {
    auto access = files::files(app.state<files::SharedFiles>());
    RETURN_IF_FAILED(access);
    // Taking the choice empties the slot. A second read fails until a new pick or drop, and a read
    // that fails below has used up the choice as well.
    auto chosen = (*access)->take_chosen();
    RETURN_IF_FAILED(chosen);
    path = std::move(*chosen);
  }
  auto bytes = file_io::read_file(path);
  if (!bytes) return fail("reading " + files::display(path) + " failed: " + bytes.error());
  {
    // The path counts as opened only after its bytes were read. The tests show that reading a
    // second document leaves `open_file` and `reveal_file` with nothing saved.
    auto access = files::files(app.state<files::SharedFiles>());
    RETURN_IF_FAILED(access);
    (*access)->opened(path);
  }
  return Answer(std::move(*bytes));
}

Result<Answer> save_pdf(shell::App& app, const shell::CommandRequest& request) {
  // Every check on the request and on the open document runs before the dialog, so a refused
  // request never shows the dialog.
  if (!request.has_raw_body()) return fail("save_pdf expects the PDF as a raw body");
  auto open = open_path(app);
  RETURN_IF_FAILED(open);
  auto suffix = signed_suffix(request);
  RETURN_IF_FAILED(suffix);
  auto proposal = propose_save(*open, *suffix);
  RETURN_IF_FAILED(proposal);

  // The folder is passed only when the open path has one, so a relative open path leaves the
  // dialog's starting folder to the dialog.
  auto choice = app.state<shell::DialogService>().pick_save_location(
      {pdf_filter(), proposal->file_name,
       proposal->folder.empty() ? std::nullopt : std::optional<Path>(proposal->folder)});
  if (choice.cancelled()) return Answer(Json(nullptr));
  if (choice.not_local) {
    return fail("the chosen location is not a local path: " + *choice.not_local);
  }
  const Path& target = *choice.path;
  const auto& bytes = std::get<shell::Bytes>(request.body);
  // The target may be the open document itself. On failure nothing is recorded, so an earlier
  // saved copy stays the one that `open_file` and `reveal_file` use.
  if (auto written = file_io::replace_file(target, bytes); !written) {
    // Where the room ran out matters to the user more than which file it was.
    std::string reason = file_io::out_of_room(written.error())
                             ? "there is no room left in " + files::display(target.parent_path()) +
                                   ": " + written.error()
                             : written.error();
    return fail("writing " + files::display(target) + " failed: " + reason);
  }
  {
    // The saved path is recorded only after the write succeeded, and it is kept as the dialog
    // returned it, without being made canonical.
    auto access = files::files(app.state<files::SharedFiles>());
    RETURN_IF_FAILED(access);
    (*access)->record_saved(target);
  }
  return Answer(Json(files::display(target)));
}

Result<Answer> open_file(shell::App& app, const shell::CommandRequest&) {
  auto saved = saved_path(app);
  RETURN_IF_FAILED(saved);
  // Opens the saved path as it was recorded; failure messages show that same path.
  if (auto opened = app.state<shell::Opener>().open_path(*saved); !opened) {
    return fail("opening " + files::display(*saved) + " failed: " + opened.error());
  }
  return Answer(Json(nullptr));
}

Result<Answer> reveal_file(shell::App& app, const shell::CommandRequest&) {
  auto saved = saved_path(app);
  RETURN_IF_FAILED(saved);
  auto failed = [&saved](const std::string& reason) {
    return fail("showing " + files::display(*saved) + " in the file manager failed: " + reason);
  };
  std::error_code error;
  // `canonical` resolves ".." parts and requires the file to exist, so a saved copy that was
  // removed fails here with the system's message, before the opener is ever called.
  Path canonical = std::filesystem::canonical(*saved, error);
  if (error) return failed(error.message());
  if (auto shown = app.state<shell::Opener>().reveal(canonical); !shown) {
    return failed(shown.error());
  }
  return Answer(Json(nullptr));
}

Result<void> dropped(shell::App& app, shell::Window& window,
                     const std::vector<std::string>& paths) {
  Json payload = nullptr;
  // Only the first path with a PDF extension is taken. Other files are skipped, and with no PDF
  // the payload stays null and the earlier choice stays.
  for (const auto& dropped_path : paths) {
    Path path(dropped_path);
    if (!has_pdf_extension(path)) continue;
    {
      auto access = files::files(app.state<files::SharedFiles>());
      RETURN_IF_FAILED(access);
      (*access)->choose(path);
    }
    payload = files::display(path);
    break;
  }
  // The page is told about every drop, including one with no PDF.
  if (auto sent = window.emit("pdf-dropped", payload); !sent) {
    return fail("telling the page about the dropped files failed: " + sent.error());
  }
  return {};
}

Result<void> page_restarted(shell::App& app, shell::Window& window) {
  Json payload = nullptr;
  {
    auto access = files::files(app.state<files::SharedFiles>());
    RETURN_IF_FAILED(access);
    // If nothing is open, the payload stays null. If the lock cannot be taken, the function
    // returns before emitting anything.
    if (auto open = (*access)->open(); open) payload = files::display(*open);
  }
  if (auto sent = window.emit("page-restarted", payload); !sent) {
    return fail("telling the page that it was loaded again failed: " + sent.error());
  }
  return {};
}

}  // namespace file_commands
