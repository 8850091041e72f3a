/*
 * Tests the file commands through the dispatcher on a `FakeApp` with scripted dialogs, a recording
 * opener and a temporary folder. It also calls `propose_save`, `dropped` and `page_restarted`
 * directly. Each dialog answer is queued before the command that shows the dialog, and the
 * scripted dialogs record what they were asked to show. The opener records each call as "open
 * <path>" or "reveal <path>". One `SharedFiles` state is kept for the whole of a test, so the
 * commands within a test see each other's choices and saves.
 */
#include "host/file_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "host/testing/dispatch.h"
#include "host/testing/fake_app.h"
#include "host/testing/scripted_services.h"
#include "host/testing/temp_folder.h"

namespace {

using shell::Json;
using testing_support::ScriptedDialogs;
using testing_support::TempFolder;

// Holds a zero byte and 0xff, so a read that is not byte-exact shows up as a mismatch.
const std::vector<unsigned char> kPdf = {'%', 'P', 'D',  'F', '-',  '1',
                                         '.', '7', '\n', 0,   0xff, '\n'};
// Contents unlike `kPdf`, so a test can tell which bytes ended up in which file.
const std::vector<unsigned char> kSigned = {'%', 'P', 'D', 'F', '-', 's', 'i', 'g', 'n', 'e', 'd'};

class FileCommands : public ::testing::Test {
 protected:
  // Registers the states that the commands fetch through `app.state<...>()`.
  FileCommands() {
    app.manage(state);
    app.manage<shell::DialogService>(dialogs);
    app.manage<shell::Opener>(opener);
  }

  // Calls a command the way the page does, through the dispatcher.
  Result<shell::Answer> call(const std::string& name, shell::Body body = Json::object(),
                             std::map<std::string, std::string> headers = {}) {
    return testing_support::call(app, name, std::move(body), std::move(headers));
  }

  Result<shell::Answer> save(const std::string& suffix = "-signed") {
    // Always sends a raw byte body with the header, so only the suffix varies between calls.
    return call("save_pdf", shell::Bytes(kSigned.begin(), kSigned.end()),
                {{"x-signed-suffix", suffix}});
  }

  // Picks `path` through the dialog and reads it.
  void open_document(const files::Path& path) {
    // Queues exactly one dialog answer, for the pick, and then reads, so the document becomes the
    // open one.
    dialogs->answers.push_back(ScriptedDialogs::choose(path));
    ASSERT_TRUE(call("pick_pdf").ok());
    ASSERT_TRUE(call("read_pdf").ok());
  }

  // Runs `change` on the slots under the lock, as a command would.
  template <typename Change>
  auto with_files(Change change) {
    // Changes the slots directly under the same lock the commands use, without going through the
    // dispatcher.
    auto access = files::files(*state);
    EXPECT_TRUE(access.ok());
    return change(**access);
  }

  static Json json(const Result<shell::Answer>& answer) {
    EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error());
    // Returns null JSON on failure after recording the test failure, so the rest of the test still
    // runs.
    return answer.ok() ? std::get<Json>(*answer) : Json();
  }
  static std::string error(const Result<shell::Answer>& answer) {
    EXPECT_FALSE(answer.ok());
    return answer.ok() ? "" : answer.error();
  }

  testing_support::FakeApp app;
  std::shared_ptr<files::SharedFiles> state = std::make_shared<files::SharedFiles>();
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::shared_ptr<testing_support::RecordingOpener> opener =
      std::make_shared<testing_support::RecordingOpener>();
  TempFolder folder;
};

TEST_F(FileCommands, PickShowsThePdfDialogAndReadGivesTheChosenBytesOnce) {
  auto document = folder.write("contrato.pdf", kPdf);
  dialogs->answers.push_back(ScriptedDialogs::choose(document));
  EXPECT_EQ(json(call("pick_pdf")), document.string());
  ASSERT_EQ(dialogs->opened.size(), 1u);
  EXPECT_EQ(dialogs->opened[0].filter.name, "PDF");
  EXPECT_EQ(dialogs->opened[0].filter.extensions, std::vector<std::string>{"pdf"});

  // `read_pdf` ignores its body; the second read fails because the first one used up the choice.
  auto read = call("read_pdf", Json{{"whatever", 1}});
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(std::get<shell::Bytes>(*read), shell::Bytes(kPdf.begin(), kPdf.end()));
  EXPECT_EQ(error(call("read_pdf")), "no PDF was picked or dropped to read");
}

TEST_F(FileCommands, APickThatIsCancelledOrRemoteLeavesTheEarlierChoice) {
  auto dropped = folder.write("dropped.pdf", kPdf);
  // A drop sets the choice that the cancelled pick and the remote pick below must leave alone,
  // which is why the final read succeeds.
  ASSERT_TRUE(file_commands::dropped(app, app.main_window, {dropped.string()}).ok());

  dialogs->answers.push_back(ScriptedDialogs::cancel());
  EXPECT_EQ(json(call("pick_pdf")), Json(nullptr));
  dialogs->answers.push_back(ScriptedDialogs::remote("sftp://server/a.pdf has no local path"));
  EXPECT_EQ(error(call("pick_pdf")),
            "the chosen file is not a local path: sftp://server/a.pdf has no local path");

  EXPECT_TRUE(call("read_pdf").ok());
}

TEST_F(FileCommands, AFailedReadNeedsANewChoice) {
  auto document = folder.write("gone.pdf", kPdf);
  dialogs->answers.push_back(ScriptedDialogs::choose(document));
  ASSERT_TRUE(call("pick_pdf").ok());
  // Once the file is gone, the read fails and still uses up the choice; since nothing was opened,
  // a save finds no open PDF.
  std::filesystem::remove(document);

  EXPECT_EQ(error(call("read_pdf")),
            "reading " + document.string() + " failed: No such file or directory");
  EXPECT_EQ(error(call("read_pdf")), "no PDF was picked or dropped to read");
  EXPECT_EQ(error(save()), "no PDF is open");
}

TEST_F(FileCommands, SavingWritesTheBytesWhereTheUserChoseAndRemembersIt) {
  auto document = folder.write("acta.pdf", kPdf);
  open_document(document);
  auto target = folder / "acta-firmado.pdf";
  dialogs->answers.push_back(ScriptedDialogs::choose(target));

  EXPECT_EQ(json(save("-firmado")), target.string());
  ASSERT_EQ(dialogs->saved.size(), 1u);
  // The proposal is the open document's stem plus the suffix, in the open document's folder; the
  // original file keeps its bytes.
  EXPECT_EQ(dialogs->saved[0].default_name, "acta-firmado.pdf");
  EXPECT_EQ(dialogs->saved[0].folder, folder.path());
  EXPECT_EQ(dialogs->saved[0].filter.name, "PDF");
  EXPECT_EQ(TempFolder::read(target), kSigned);
  EXPECT_EQ(TempFolder::read(document), kPdf);

  EXPECT_EQ(json(call("open_file")), Json(nullptr));
  EXPECT_EQ(opener->calls, std::vector<std::string>{"open " + target.string()});
}

TEST_F(FileCommands, SavingOverTheOpenDocumentItselfIsAllowed) {
  auto document = folder.write("acta.pdf", kPdf);
  open_document(document);
  // Choosing the open document as the target overwrites it with the signed bytes.
  dialogs->answers.push_back(ScriptedDialogs::choose(document));
  EXPECT_EQ(json(save()), document.string());
  EXPECT_EQ(TempFolder::read(document), kSigned);
}

TEST_F(FileCommands, ACancelledSaveWritesNothingAndKeepsTheEarlierCopy) {
  open_document(folder.write("acta.pdf", kPdf));
  auto first = folder / "first.pdf";
  dialogs->answers.push_back(ScriptedDialogs::choose(first));
  ASSERT_TRUE(save().ok());

  // Cancel, a remote location and a missing folder each fail to save; afterwards `open_file` still
  // opens the first copy, and no other file has appeared in the folder.
  dialogs->answers.push_back(ScriptedDialogs::cancel());
  EXPECT_EQ(json(save()), Json(nullptr));
  dialogs->answers.push_back(ScriptedDialogs::remote("smb://share/x.pdf has no local path"));
  EXPECT_EQ(error(save()),
            "the chosen location is not a local path: smb://share/x.pdf has no local path");
  dialogs->answers.push_back(ScriptedDialogs::choose(folder / "missing" / "x.pdf"));
  EXPECT_EQ(error(save()), "writing " + (folder / "missing" / "x.pdf").string() +
                               " failed: No such file or directory");

  ASSERT_TRUE(call("open_file").ok());
  EXPECT_EQ(opener->calls.back(), "open " + first.string());
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"acta.pdf", "first.pdf"}));
}

TEST_F(FileCommands, ReadingASecondDocumentForgetsTheFirstOnesSavedCopy) {
  open_document(folder.write("one.pdf", kPdf));
  dialogs->answers.push_back(ScriptedDialogs::choose(folder / "one-signed.pdf"));
  ASSERT_TRUE(save().ok());
  open_document(folder.write("two.pdf", kPdf));

  // Reading "two.pdf" leaves nothing saved for the new document, so neither command calls the
  // opener.
  EXPECT_EQ(error(call("open_file")), "the signed PDF has not been saved");
  EXPECT_EQ(error(call("reveal_file")), "the signed PDF has not been saved");
  EXPECT_TRUE(opener->calls.empty());
}

TEST_F(FileCommands, SaveChecksItsRequestInOrderBeforeShowingAnyDialog) {
  // Each refusal names the first check that fails, in the order body, open document, header, text,
  // exact value.
  EXPECT_EQ(error(call("save_pdf", Json::object(), {{"x-signed-suffix", "-signed"}})),
            "save_pdf expects the PDF as a raw body");
  EXPECT_EQ(error(save()), "no PDF is open");
  open_document(folder.write("acta.pdf", kPdf));

  EXPECT_EQ(error(call("save_pdf", shell::Bytes{1})), "save_pdf needs an x-signed-suffix header");
  const std::pair<std::string, std::string> refused[] = {
      {"-SIGNED", "unexpected x-signed-suffix \"-SIGNED\""},
      {"", "unexpected x-signed-suffix \"\""},
      {"-signed ", "unexpected x-signed-suffix \"-signed \""},
      {"\t-firmado", "unexpected x-signed-suffix \"\\t-firmado\""},
      {"-sig\"ned\\", "unexpected x-signed-suffix \"-sig\\\"ned\\\\\""},
      {"-signed\x01",
       "the x-signed-suffix header is not text: byte 0x01 at offset 7 is neither visible ASCII "
       "nor a tab"},
      {"-firmad\xc3\xb3",
       "the x-signed-suffix header is not text: byte 0xc3 at offset 7 is neither visible ASCII "
       "nor a tab"},
  };
  for (const auto& [suffix, text] : refused) EXPECT_EQ(error(save(suffix)), text) << suffix;
  // None of the refusals reached the save dialog.
  EXPECT_TRUE(dialogs->saved.empty());
}

TEST_F(FileCommands, RevealShowsTheSavedFileByItsCanonicalPath) {
  open_document(folder.write("acta.pdf", kPdf));
  std::filesystem::create_directory(folder / "sub");
  // A path with a ".." part shows that the record keeps the path as chosen while `reveal` gets the
  // canonical one.
  auto roundabout = folder / "sub" / ".." / "acta-signed.pdf";
  dialogs->answers.push_back(ScriptedDialogs::choose(roundabout));
  ASSERT_TRUE(save().ok());

  EXPECT_EQ(json(call("reveal_file")), Json(nullptr));
  auto canonical = std::filesystem::canonical(folder / "acta-signed.pdf");
  EXPECT_EQ(opener->calls, std::vector<std::string>{"reveal " + canonical.string()});

  // A failing opener fails both commands, and both messages carry the path as it was recorded.
  opener->failure = "no file manager";
  EXPECT_EQ(error(call("reveal_file")),
            "showing " + roundabout.string() + " in the file manager failed: no file manager");
  EXPECT_EQ(error(call("open_file")),
            "opening " + roundabout.string() + " failed: no file manager");

  opener->failure.clear();
  // With the file removed, `canonical` fails before the opener is called, with the system's
  // message.
  std::filesystem::remove(roundabout);
  EXPECT_EQ(
      error(call("reveal_file")),
      "showing " + roundabout.string() + " in the file manager failed: No such file or directory");
}

TEST_F(FileCommands, APoisonedLockStopsEveryFileCommand) {
  // Throwing while holding the access is expected to leave the lock poisoned, so every later file
  // operation is refused.
  try {
    auto access = files::files(*state);
    throw std::runtime_error("broken");
  } catch (const std::runtime_error&) {
  }
  // The queued answer is used by `pick_pdf`, whose dialog runs before it takes the lock.
  dialogs->answers.push_back(ScriptedDialogs::choose(folder.write("a.pdf", kPdf)));
  for (const char* name : {"pick_pdf", "read_pdf", "open_file", "reveal_file"}) {
    EXPECT_EQ(error(call(name)), "a previous file operation panicked") << name;
  }
  EXPECT_EQ(error(save()), "a previous file operation panicked");
  auto drop = file_commands::dropped(app, app.main_window, {"/tmp/a.pdf"});
  ASSERT_FALSE(drop.ok());
  EXPECT_EQ(drop.error(), "a previous file operation panicked");
}

struct SaveProposalCase {
  files::Path open;
  std::string suffix;
  std::string file_name;
  files::Path folder;
};

TEST(SaveProposal, NamesTheSignedCopyAfterTheOpenFileInItsFolder) {
  const SaveProposalCase cases[] = {
      {"/home/ana/contrato.pdf", "-firmado", "contrato-firmado.pdf", "/home/ana"},
      {"/home/ana/informe.final.pdf", "-signed", "informe.final-signed.pdf", "/home/ana"},
      {"/home/ana/acta", "-signed", "acta-signed.pdf", "/home/ana"},
      {"/home/ana/Acta.PDF", "-firmado", "Acta-firmado.pdf", "/home/ana"},
      {"/home/ana/.pdf", "-signed", ".pdf-signed.pdf", "/home/ana"},
      {"/home/ana/caf\xe9.pdf", "-firmado", "caf\uFFFD-firmado.pdf", "/home/ana"},
      {"contrato.pdf", "-signed", "contrato-signed.pdf", ""},
  };
  for (const auto& c : cases) {
    auto proposal = file_commands::propose_save(c.open, c.suffix);
    ASSERT_TRUE(proposal.ok()) << c.open;
    EXPECT_EQ(proposal->file_name, c.file_name) << c.open;
    EXPECT_EQ(proposal->folder, c.folder) << c.open;
  }
  // Paths with no usable file name, each reported with the path as given.
  for (const char* nameless : {"/", "/home/ana/..", "/home/ana/"}) {
    auto proposal = file_commands::propose_save(nameless, "-signed");
    ASSERT_FALSE(proposal.ok()) << nameless;
    EXPECT_EQ(proposal.error(), std::string(nameless) + " has no file name");
  }
}

TEST_F(FileCommands, ASaveForADocumentWithoutFolderLeavesTheDialogsStartingFolderAlone) {
  // Records a relative open path directly, which no dialog would produce.
  with_files([](files::Files& slots) { slots.opened("relative.pdf"); });
  dialogs->answers.push_back(ScriptedDialogs::cancel());
  EXPECT_EQ(json(save()), Json(nullptr));
  ASSERT_EQ(dialogs->saved.size(), 1u);
  EXPECT_FALSE(dialogs->saved[0].folder.has_value());
  EXPECT_EQ(dialogs->saved[0].default_name, "relative-signed.pdf");
}

struct DropCase {
  std::vector<std::string> paths;
  Json payload;
  std::string chosen;
};

TEST_F(FileCommands, ADropChoosesItsFirstPdfAndTellsThePageOnce) {
  const std::string earlier = "/earlier.pdf";
  const DropCase cases[] = {
      {{"/in/A.PDF", "/in/b.pdf"}, "/in/A.PDF", "/in/A.PDF"},
      {{"/in/notes.txt"}, nullptr, earlier},
      {{"/in/.pdf"}, nullptr, earlier},
      {{"/in/notes.txt", "/in/folder.Pdf", "/in/c.pdf"}, "/in/folder.Pdf", "/in/folder.Pdf"},
      {{"/in/x.pdfx", "/in/x.pd", "/in/x.", "/in/pdf"}, nullptr, earlier},
      {{"/in/..pdf"}, "/in/..pdf", "/in/..pdf"},
      {{"/in/caf\xe9.pdf"}, "/in/caf\uFFFD.pdf", "/in/caf\xe9.pdf"},
      {{}, nullptr, earlier},
  };
  for (const auto& c : cases) {
    app.emitted.clear();
    with_files([&](files::Files& slots) { slots.choose(earlier); });
    ASSERT_TRUE(file_commands::dropped(app, app.main_window, c.paths).ok());
    ASSERT_EQ(app.emitted.size(), 1u) << c.payload;
    EXPECT_EQ(app.emitted[0].first, "pdf-dropped");
    EXPECT_EQ(app.emitted[0].second, c.payload);
    // Taking the choice also empties the slot, so the next case starts again from "/earlier.pdf"
    // alone.
    auto chosen = with_files([](files::Files& slots) { return slots.take_chosen(); });
    ASSERT_TRUE(chosen.ok());
    EXPECT_EQ(chosen->string(), c.chosen) << c.payload;
  }
}

TEST_F(FileCommands, ADropThatThePageCannotHearOfIsAnError) {
  struct ClosedWindow : testing_support::FakeApp::FakeWindow {
    // A window that refuses every event makes `dropped` fail with the window's reason.
    Result<void> emit(const std::string&, const Json&) override {
      return fail("the window main is closed");
    }
  } closed;
  auto drop = file_commands::dropped(app, closed, {"/in/a.pdf"});
  ASSERT_FALSE(drop.ok());
  EXPECT_EQ(drop.error(),
            "telling the page about the dropped files failed: the window main is closed");
}

}  // namespace

namespace {

// A page loaded again after its web process ended is told which document it has lost.
TEST_F(FileCommands, APageLoadedAgainHearsWhichDocumentItLost) {
  // Called before anything is opened, so the first event carries null and the second carries the
  // document's path.
  ASSERT_TRUE(file_commands::page_restarted(app, app.main_window).ok());
  auto document = folder.write("contrato.pdf", kPdf);
  open_document(document);
  ASSERT_TRUE(file_commands::page_restarted(app, app.main_window).ok());

  ASSERT_EQ(app.emitted.size(), 2u);
  EXPECT_EQ(app.emitted[0], std::pair(std::string("page-restarted"), Json(nullptr)));
  EXPECT_EQ(app.emitted[1], std::pair(std::string("page-restarted"), Json(document.string())));
}

}  // namespace
