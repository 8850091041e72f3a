// The GIO opener against a private session bus and a default application of the test's own,
// which records what it was asked to open.
#include "host/shell/opener.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "host/testing/temp_folder.h"

namespace {

using testing_support::TempFolder;

// Creates the parent folders first; the stream is a temporary, so the text is flushed and the file
// closed when the statement ends.
void write_text(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A bus daemon of our own, with no activatable services, so that no real file manager answers.
class PrivateBus {
 public:
  // Runs dbus-daemon on a config written into the folder and keeps the address it prints; if the
  // spawn fails, pid_ stays 0 and the destructor kills nothing.
  explicit PrivateBus(const std::filesystem::path& folder) {
    auto config = folder / "bus.conf";
    write_text(config,
               "<busconfig><type>session</type><listen>unix:tmpdir=" + folder.string() +
                   "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                   "</policy></busconfig>");
    std::string config_argument = "--config-file=" + config.string();
    const char* argv[] = {"dbus-daemon", config_argument.c_str(), "--nofork", "--print-address=1",
                          nullptr};
    int output = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                                  nullptr, nullptr, &pid_, nullptr, &output, nullptr, &error)) {
      ADD_FAILURE() << "dbus-daemon did not start: " << error->message;
      g_error_free(error);
      return;
    }
    // --print-address=1 sends the address as one line to the piped standard output, so this read
    // waits until the bus is listening.
    std::string line;
    char c;
    while (::read(output, &c, 1) == 1 && c != '\n') line += c;
    ::close(output);
    address_ = line;
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      g_spawn_close_pid(pid_);
    }
  }
  const std::string& address() const { return address_; }

 private:
  GPid pid_ = 0;
  std::string address_;
};

// Owns org.freedesktop.FileManager1 on the bus and records the items it was asked to show.
class FakeFileManager {
 public:
  // Waits until serve has registered the object and claimed the name, so a test can call reveal at
  // once; the wait also keeps the promise, captured by reference, alive while the thread uses it.
  explicit FakeFileManager(const std::string& address) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, address, &ready] { serve(address, ready); });
    started.wait();
  }
  // The loop belongs to the serving thread, so quitting is scheduled on its context; the loop and
  // context are freed only after the join.
  ~FakeFileManager() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  // Sets context_ and loop_ before signalling ready, which the destructor relies on; as thread
  // default, this context receives the connection's method calls.
  void serve(const std::string& address, std::promise<void>& ready) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_context_push_thread_default(context_);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' name='URIs' direction='in'/><arg type='s' name='StartupId' "
        "direction='in'/></method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char*,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
          auto* manager = static_cast<FakeFileManager*>(self);
          GVariantIter* uris = nullptr;
          const char* startup = nullptr;
          // The array comes out as an iterator the handler frees; &s borrows the startup string
          // from the variant.
          g_variant_get(parameters, "(as&s)", &uris, &startup);
          const char* uri = nullptr;
          // shown() reads the same vector from the test thread.
          std::lock_guard lock(manager->mutex_);
          while (g_variant_iter_next(uris, "&s", &uri)) manager->shown_.emplace_back(uri);
          g_variant_iter_free(uris);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                      node->interfaces[0], &vtable, this, nullptr, nullptr);
    // Claims the well-known name through the bus daemon's own interface; a null reply means the
    // claim failed.
    GVariant* owned = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    EXPECT_NE(owned, nullptr);
    if (owned != nullptr) g_variant_unref(owned);
    ready.set_value();
    // Serves calls until the destructor schedules quit, then tears down in reverse order of setup.
    g_main_loop_run(loop_);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context_);
  }

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

// Bus and home folder are static: SetUpTestSuite makes them once for the whole suite.
class GioOpenerTest : public ::testing::Test {
 protected:
  // GIO reads the desktop's applications and finds the session bus once per process, so the
  // environment is set before the first test touches either.
  static void SetUpTestSuite() {
    // The recorder appends its first argument as a line to opened.txt, one line per launch of the
    // default application.
    home_ = new TempFolder;
    auto recorder = *home_ / "record";
    write_text(recorder,
               "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + (*home_ / "opened.txt").string() + "\n");
    ::chmod(recorder.c_str(), 0755);
    // These make the recorder the default for PDF files, folders and https addresses, found
    // through the XDG variables set below.
    write_text(*home_ / "data" / "applications" / "vellumark-recorder.desktop",
               "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() +
                   " %u\nMimeType=application/pdf;inode/directory;x-scheme-handler/https;\n");
    write_text(*home_ / "config" / "mimeapps.list",
               "[Default Applications]\napplication/pdf=vellumark-recorder.desktop\n"
               "inode/directory=vellumark-recorder.desktop\n"
               "x-scheme-handler/https=vellumark-recorder.desktop\n");
    ::setenv("XDG_DATA_HOME", (*home_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (*home_ / "config").c_str(), 1);
    bus_ = new PrivateBus(home_->path());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete bus_;
    delete home_;
  }

  // The recorder appends, so removing the record leaves each test only its own launches.
  void SetUp() override { std::filesystem::remove(*home_ / "opened.txt"); }

  // What the default application was started with, waiting for it to have run.
  static std::vector<std::string> opened(std::size_t expected) {
    std::vector<std::string> lines;
    for (int attempt = 0; attempt < 100; ++attempt) {
      lines.clear();
      std::ifstream in(*home_ / "opened.txt");
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lines;
  }

  // The file URI the file manager should receive for path.
  static std::string uri_of(const std::filesystem::path& path) {
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri;
    g_free(uri);
    return text;
  }

  static TempFolder* home_;
  static PrivateBus* bus_;
  shell::GioOpener opener;
};

TempFolder* GioOpenerTest::home_ = nullptr;
PrivateBus* GioOpenerTest::bus_ = nullptr;

TEST_F(GioOpenerTest, OpensFilesAndAddressesWithTheDefaultApplication) {
  // Name and leading bytes both mark it as PDF, a type the recorder handles.
  auto document = home_->write("acta firmada.pdf", {'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n'});
  ASSERT_TRUE(opener.open_path(document).ok());
  // The application gets a local file as its path.
  EXPECT_EQ(opened(1), std::vector<std::string>{document.string()});

  ASSERT_TRUE(opener.open_address("https://vellumark.example/#descargar").ok());
  // The record grows within a test, so both launches are expected in order.
  EXPECT_EQ(opened(2),
            (std::vector<std::string>{document.string(), "https://vellumark.example/#descargar"}));
}

TEST_F(GioOpenerTest, AnAddressNothingHandlesIsAnError) {
  // Nothing set up here handles this scheme, so the opener must fail with a non-empty message.
  auto opened = opener.open_address("vellumark-nothing-handles-this:x");
  ASSERT_FALSE(opened.ok());
  EXPECT_FALSE(opened.error().empty());
}

TEST_F(GioOpenerTest, RevealsThroughTheFileManagerService) {
  auto document = home_->write("shown.pdf", {'%', 'P', 'D', 'F'});
  // Owns the file manager name on the suite's bus while reveal runs.
  FakeFileManager manager(bus_->address());
  ASSERT_TRUE(opener.reveal(document).ok());
  EXPECT_EQ(manager.shown(), std::vector<std::string>{uri_of(document)});
  // Showing through the service must not also start the default application.
  EXPECT_TRUE(opened(0).empty());
}

// Here nothing owns the file manager name and the bus config lists no services to start, so reveal
// opens the containing folder, which the recorder handles as a directory.
TEST_F(GioOpenerTest, WithoutAFileManagerServiceRevealOpensTheFolder) {
  std::filesystem::create_directories(*home_ / "signed");
  auto document = home_->write("signed/acta.pdf", {'%', 'P', 'D', 'F'});
  ASSERT_TRUE(opener.reveal(document).ok());
  EXPECT_EQ(opened(1), std::vector<std::string>{(*home_ / "signed").string()});
}

}  // namespace
