// Installing an update and restarting, per package kind, on copies of the
// real binary marked as the packaging marks them. The system's package tools
// are stand-ins at their system paths, inside a private mount namespace of
// the shell under test (an overlay over /usr/bin); the user's PATH holds
// fakes that must never run.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/private_mounts.hpp"
#include "update_shell.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string debian_package =
    "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n";
const std::string rpm_package = std::string("\xED\xAB\xEE\xDB", 4) + std::string(120, 'r');
const std::vector<std::string> arguments{"--hidden", "two words"};
// The switches the shell sets for its own web engine.
const std::vector<std::string> own_switches{"WEBKIT_DISABLE_DMABUF_RENDERER",
                                            "WEBKIT_WEB_RENDER_DEVICE_FILE", "GDK_GL"};

std::vector<std::string> null_separated(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream stream(text);
  for (std::string part; std::getline(stream, part, '\0');) parts.push_back(part);
  return parts;
}

std::vector<std::string> cmdline_of(pid_t pid) {
  return null_separated(read_file("/proc/" + std::to_string(pid) + "/cmdline"));
}

// The environment a process was started with.
std::map<std::string, std::string> environment_of(const std::string& text, char separator) {
  std::map<std::string, std::string> env;
  std::istringstream stream(text);
  for (std::string entry; std::getline(stream, entry, separator);)
    if (auto at = entry.find('='); at != std::string::npos)
      env[entry.substr(0, at)] = entry.substr(at + 1);
  return env;
}

// Running processes (not `except`) whose executable is `program`.
std::vector<pid_t> processes_running(const fs::path& program, pid_t except) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    std::error_code unreadable;
    if (pid != except && fs::read_symlink(entry.path() / "exe", unreadable) == program)
      found.push_back(pid);
  }
  return found;
}

// Gone, or a zombie waiting for whoever adopted it.
bool ended(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return stat.empty() || close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

// Stops a process the shell started for itself, outside the test's handles.
void stop_adopted(pid_t pid) {
  kill(pid, SIGTERM);
  if (!wait_until([&] { return ended(pid); }, 20s)) {
    kill(pid, SIGKILL);
    wait_until([&] { return ended(pid); }, 5s);
  }
}

ino_t inode_of(const fs::path& file) {
  struct stat info{};
  return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

class PackagedTest : public UpdateTest {
 public:
  fs::path tools() const { return desktop.root() / "system-tools"; }
  fs::path path_tools() const { return desktop.root() / "path-tools"; }
  fs::path calls() const { return desktop.root() / "calls"; }
  fs::path path_calls() const { return desktop.root() / "path-calls"; }
  fs::path sudo_input() const { return desktop.root() / "sudo-input"; }
  fs::path temporary() const { return desktop.root() / "tmp"; }
  fs::path tool_environment(const std::string& name) const {
    return desktop.root() / (name + "-env");
  }

  PackagedTest() {
    fs::create_directories(tools());
    fs::create_directories(temporary());
    // Fakes of the privileged tools first on the user's PATH.
    fs::create_directories(path_tools());
    for (const char* name : {"pkexec", "sudo", "dpkg", "rpm", "zenity", "kdialog"}) {
      const fs::path fake = path_tools() / name;
      std::ofstream(fake) << "#!/bin/sh\necho \"" << name << " $*\" >> '" << path_calls().string()
                          << "'\nexit 0\n";
      fs::permissions(fake, fs::perms(0755));
    }
  }

  // A file of the build, stripped as a release is.
  std::string stripped(const fs::path& file, const std::string& name) {
    const fs::path copy = desktop.root() / ("stripped-" + name);
    if (!fs::exists(copy)) {
      EXPECT_EQ(std::system(("strip -o '" + copy.string() + "' '" + file.string() + "'").c_str()),
                0);
    }
    return read_file(copy);
  }

  // The program under test as a release has it.
  std::string program_bytes() { return stripped(TEVANI_BINARY, "program"); }

  // The shell library that the program loads, with `kind` recorded in it as
  // the packaging step records it.
  std::string library_bytes(const std::string& kind) {
    std::string library =
        stripped(fs::path(TEVANI_BINARY).parent_path() / "../lib/tevani/shell/libtevani-shell.so",
                 "library");
    const std::string marker = "TEVANI-PACKAGE-KIND:unknown";
    const auto at = library.find(marker);
    if (at == std::string::npos)
      throw std::runtime_error("no package-kind marker in the shell library");
    if (kind != "unknown") library.replace(at + marker.size() - 7, kind.size() + 1, kind + '\0');
    return library;
  }

  void write_program(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    fs::permissions(file, fs::perms(0755));
  }

  // The program at `file` and its library where the program looks for it, as
  // a package of `kind` installs them.
  void install_program(const fs::path& file, const std::string& kind) {
    write_program(file, program_bytes());
    write_program(
        (file.parent_path() / "../lib/tevani/shell/libtevani-shell.so").lexically_normal(),
        library_bytes(kind));
  }

  // A stand-in at /usr/bin/<name> in the shell's namespace: it notes its name
  // and arguments in calls(), its environment in tool_environment(name), then
  // runs `body`.
  void system_tool(const std::string& name, const std::string& body) {
    std::ofstream script(tools() / name);
    script << "#!/bin/sh\necho \"" << name << " $*\" >> '" << calls().string() << "'\nenv > '"
           << tool_environment(name).string() << "'\n"
           << body << "\n";
    script.close();
    fs::permissions(tools() / name, fs::perms(0755));
  }

  // A package manager that installs as a real one does: the program file is
  // unlinked and a new file written at its path.
  void package_manager(const std::string& name, const std::string& option, const fs::path& program,
                       const fs::path& replacement) {
    system_tool(name, "[ \"$1\" = " + option + " ] && cmp -s \"$2\" '" +
                          (desktop.root() / "package").string() + "' || exit 1\nrm -f '" +
                          program.string() + "' && cp '" + replacement.string() + "' '" +
                          program.string() + "'");
  }

  // Starts `program` as the desktop would, inside a mount namespace where the
  // stand-ins sit in /usr/bin, with the fakes first on PATH.
  Process launch_packaged(const fs::path& program, const std::vector<std::string>& args,
                          const Environment& extra = {}) {
    std::vector<std::string> command{program.string()};
    command.insert(command.end(), args.begin(), args.end());
    auto wrapped =
        with_private_mounts({{tools(), "/usr/bin", MountKind::overlay}}, std::move(command));
    const std::string unshare = wrapped.front();
    wrapped.erase(wrapped.begin());
    Environment env{{"SSL_CERT_FILE", feed.authority().string()},
                    {"TMPDIR", temporary().string()},
                    {"PATH", path_tools().string() + ":" + desktop.environment().at("PATH")}};
    for (const auto& [name, value] : extra) env[name] = value;
    return launch(wrapped, env, unshare);
  }

  // Serves `package` as the new release and starts the shell, until it offers it.
  Process start_offered(const fs::path& program, const std::string& package,
                        const std::vector<std::string>& args, const Environment& extra = {}) {
    feed.serve(manifest_path, 200, manifest("1.48.0", publish_package(package)));
    auto shell = launch_packaged(program, args, extra);
    EXPECT_TRUE(wait_until(
        [&] { return update_label(shell) == "Restart to update to 1.48.0 (enabled)"; }, 60s))
        << shell.output();
    return shell;
  }

  bool click(Process& shell, const std::string& label) {
    auto menu = TrayMenu::find(desktop.bus_address(), shell.pid(), "quill");
    return menu && menu->click(label);
  }

  // The shell's restart: the one new process running `executable`.
  std::optional<pid_t> restarted(const fs::path& executable, pid_t old) {
    std::vector<pid_t> found;
    wait_until([&] { return (found = processes_running(executable, old)).size() == 1; }, 30s);
    if (found.size() != 1) return std::nullopt;
    return found.front();
  }
};

// How one kind of build is laid out and updated.
struct KindCase {
  const char* name;
  std::string kind;             // "appimage", "deb", "rpm" or "unknown"
  bool stray_appimage = false;  // APPIMAGE names an unrelated file
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class RestartTest : public PackagedTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(RestartTest, ANewProcessOfTheSameProgramRunsWithTheSameArgumentsAndItsTray) {
  const KindCase& c = GetParam();
  Environment env;
  fs::path started;     // what the desktop starts
  fs::path executable;  // what runs
  fs::path replaced;    // what the update replaces
  std::string package, expected;
  if (c.kind == "appimage") {
    // The image's runtime starts the program inside the mounted image.
    const fs::path image = desktop.root() / "mounted-image";
    executable = image / "usr/bin/tevani";
    install_program(executable, "appimage");
    executable = fs::canonical(executable);
    started = replaced = desktop.root() / "apps/Tevani.AppImage";
    const std::string run = "exec '" + executable.string() + "' \"$@\"\n";
    write_program(started, "#!/bin/sh\n# 1.47.0\n" + run);
    package = expected = "#!/bin/sh\n# 1.48.0\n" + run;
    env = {{"APPIMAGE", started.string()}, {"APPDIR", image.string()}};
  } else {
    started = desktop.root() / c.kind / "tevani";
    install_program(started, c.kind);
    started = executable = replaced = fs::canonical(started);
    expected = program_bytes();
    if (c.kind == "unknown") {
      package = expected;
    } else {
      const fs::path replacement = desktop.root() / "new" / "tevani";
      write_program(replacement, expected);
      package = c.kind == "deb" ? debian_package : rpm_package;
      package_manager(c.kind == "deb" ? "dpkg" : "rpm", c.kind == "deb" ? "-i" : "-U", started,
                      replacement);
    }
  }
  system_tool("pkexec", "exec \"$@\"");
  const fs::path stray = desktop.root() / "other/Other.AppImage";
  if (c.stray_appimage) {
    fs::create_directories(stray.parent_path());
    std::ofstream(stray) << "another program\n";
    env = {{"APPIMAGE", stray.string()}, {"APPDIR", stray.parent_path().string()}};
  }
  const ino_t before = inode_of(replaced);

  auto shell = start_offered(started, package, arguments, env);
  feed.serve(manifest_path, 204, "");  // the restarted shell finds nothing newer
  ASSERT_TRUE(click(shell, "Restart to update to 1.48.0"));
  ASSERT_EQ(shell.wait_exit(60s), 0) << shell.output();

  EXPECT_EQ(read_file(replaced), expected);
  EXPECT_NE(inode_of(replaced), before);  // a new file, as installers write
  auto pid = restarted(executable, shell.pid());
  ASSERT_TRUE(pid) << shell.output();
  std::vector<std::string> command{executable.string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(cmdline_of(*pid), command);
  EXPECT_EQ(update_label(*pid), "Tevani 1.47.0 (disabled)") << shell.output();
  // It sets its own switches again rather than inheriting the old shell's.
  const auto started_with =
      environment_of(read_file("/proc/" + std::to_string(*pid) + "/environ"), '\0');
  for (const auto& name : own_switches) EXPECT_FALSE(started_with.contains(name)) << name;
  if (c.kind == "deb" || c.kind == "rpm") {
    const std::string tool = c.kind == "deb" ? "dpkg -i " : "rpm -U ";
    EXPECT_TRUE(read_file(calls()).starts_with("pkexec /usr/bin/" + tool)) << read_file(calls());
    const auto pkexec_env = environment_of(read_file(tool_environment("pkexec")), '\n');
    for (const auto& name : own_switches) EXPECT_FALSE(pkexec_env.contains(name)) << name;
  }
  if (c.stray_appimage) {
    EXPECT_EQ(read_file(stray), "another program\n");
  }
  EXPECT_FALSE(fs::exists(path_calls())) << read_file(path_calls());
  stop_adopted(*pid);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RestartTest,
    ::testing::Values(KindCase{"AppImage", "appimage"}, KindCase{"Deb", "deb"},
                      KindCase{"Rpm", "rpm"}, KindCase{"Unpackaged", "unknown"},
                      KindCase{"DebWithAStrayAppImage", "deb", true},
                      KindCase{"UnpackagedWithAStrayAppImage", "unknown", true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PackagedTest, TheUsersOwnSwitchesReachWhatTheShellStartsAndItsOwnDoNot) {
  fs::path program = desktop.root() / "deb/tevani";
  install_program(program, "deb");
  program = fs::canonical(program);
  const fs::path replacement = desktop.root() / "new/tevani";
  write_program(replacement, program_bytes());
  package_manager("dpkg", "-i", program, replacement);
  system_tool("pkexec", "exec \"$@\"");
  // The desktop's handler for web links records what it was started with.
  const fs::path handler = desktop.root() / "record-environment";
  std::ofstream(handler) << "#!/bin/sh\nenv > '" << tool_environment("handler").string() << "'\n";
  fs::permissions(handler, fs::perms(0755));
  fs::create_directories(desktop.data_home() / "applications");
  std::ofstream(desktop.data_home() / "applications/environment-handler.desktop")
      << "[Desktop Entry]\nType=Application\nName=Handler\nNoDisplay=true\nExec="
      << handler.string() << " %u\nMimeType=x-scheme-handler/http;\n";
  std::ofstream(desktop.config_home() / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=environment-handler.desktop\n";
  server.set_start_page("/frame.html");  // its outside frame goes to the desktop's handler

  auto shell =
      start_offered(program, debian_package, arguments, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}});
  ASSERT_TRUE(wait_until([&] { return fs::exists(tool_environment("handler")); }))
      << shell.output();
  feed.serve(manifest_path, 204, "");
  ASSERT_TRUE(click(shell, "Restart to update to 1.48.0"));
  ASSERT_EQ(shell.wait_exit(60s), 0) << shell.output();
  auto pid = restarted(program, shell.pid());
  ASSERT_TRUE(pid) << shell.output();
  const std::map<std::string, std::map<std::string, std::string>> started{
      {"handler", environment_of(read_file(tool_environment("handler")), '\n')},
      {"pkexec", environment_of(read_file(tool_environment("pkexec")), '\n')},
      {"restart", environment_of(read_file("/proc/" + std::to_string(*pid) + "/environ"), '\0')}};
  for (const auto& [what, env] : started) {
    SCOPED_TRACE(what);
    EXPECT_EQ(env.count("WEBKIT_DISABLE_DMABUF_RENDERER") ? env.at("WEBKIT_DISABLE_DMABUF_RENDERER")
                                                          : "none",
              "0");
    EXPECT_FALSE(env.contains("WEBKIT_WEB_RENDER_DEVICE_FILE"));
    EXPECT_FALSE(env.contains("GDK_GL"));
  }
  stop_adopted(*pid);
}

TEST_F(PackagedTest, ATerminationSignalEndsTheShellWithoutAnyPromptAndSavesTheWindow) {
  const fs::path program = desktop.root() / "deb/tevani";
  install_program(program, "deb");
  package_manager("dpkg", "-i", program, TEVANI_BINARY);
  for (const char* prompt : {"pkexec", "zenity", "kdialog", "sudo"})
    system_tool(prompt, "exec \"$@\"");
  const ino_t before = inode_of(program);
  const fs::path saved = desktop.config_home() / "app.thequill.desktop/.window-state.json";
  auto shell = start_offered(program, debian_package, {});
  ASSERT_EQ(kill(shell.pid(), SIGTERM), 0);
  EXPECT_EQ(shell.wait_exit(30s), 0) << shell.output();
  EXPECT_FALSE(fs::exists(calls())) << read_file(calls());
  EXPECT_FALSE(fs::exists(path_calls())) << read_file(path_calls());
  EXPECT_EQ(inode_of(program), before);
  EXPECT_TRUE(fs::exists(saved));
  EXPECT_TRUE(lines_starting(shell.output(), "[updater]").empty()) << shell.output();
}

// The password's way: only the system's sudo hears it, once.
TEST_F(PackagedTest, ThePasswordReachesSudoOnceAndNothingElse) {
  constexpr const char* password = "s3cret pass";
  const fs::path program = desktop.root() / "deb/tevani";
  install_program(program, "deb");
  system_tool("dpkg", "exit 0");
  system_tool("pkexec", "exit 126");
  system_tool("zenity", std::string("printf '%s\\n' '  ") + password + "  '");
  system_tool("kdialog", "exit 1");
  system_tool("sudo", "[ \"$1\" = -S ] && cat >> '" + sudo_input().string() + "'\nexit 0");
  auto shell = start_offered(program, debian_package, {"--hidden"});
  ASSERT_TRUE(click(shell, "Quit Tevani"));
  ASSERT_EQ(shell.wait_exit(60s), 0) << shell.output();
  const std::string recorded = read_file(calls());
  std::istringstream lines(recorded);
  std::vector<std::string> called;
  for (std::string line; std::getline(lines, line);)
    called.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
  EXPECT_EQ(called,
            (std::vector<std::string>{"pkexec /usr/bin/dpkg", "zenity --password", "sudo -S"}))
      << recorded;
  EXPECT_NE(recorded.find("zenity --password --title=Authentication Required --text=Enter your "
                          "password to install the update:"),
            std::string::npos)
      << recorded;
  EXPECT_NE(recorded.find("sudo -S /usr/bin/dpkg -i "), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("/package.rpm"), std::string::npos) << recorded;
  EXPECT_EQ(read_file(sudo_input()), std::string(password) + "\n");
  EXPECT_EQ(recorded.find(password), std::string::npos);
  EXPECT_EQ(shell.output().find(password), std::string::npos);
  EXPECT_EQ(update_log().find(password), std::string::npos);
  EXPECT_FALSE(fs::exists(path_calls())) << read_file(path_calls());
  // The folder with the package is gone.
  for (const auto& entry : fs::directory_iterator(temporary()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("tevani-package-")) << entry.path();
}

TEST_F(PackagedTest, WithoutPromptsTheTerminalSudoIsLastAndItsFailureIsLogged) {
  const fs::path program = desktop.root() / "deb/tevani";
  install_program(program, "deb");
  system_tool("dpkg", "exit 0");
  system_tool("pkexec", "exit 126");
  system_tool("zenity", "exit 1");
  system_tool("kdialog", "exit 1");
  system_tool("sudo", "exit 1");
  auto shell = start_offered(program, debian_package, {"--hidden"});
  ASSERT_TRUE(click(shell, "Restart to update to 1.48.0"));
  const std::string expected = "[updater] could not install 1.48.0: Failed to install package";
  ASSERT_TRUE(wait_until([&] { return !lines_starting(shell.output(), "[updater]").empty(); }))
      << shell.output();
  EXPECT_EQ(lines_starting(shell.output(), "[updater]"), std::vector<std::string>{expected});
  const std::string recorded = read_file(calls());
  EXPECT_NE(recorded.find("kdialog --password Enter your password to install the update:"),
            std::string::npos);
  EXPECT_NE(recorded.find("\nsudo /usr/bin/dpkg -i "), std::string::npos) << recorded;
  EXPECT_FALSE(fs::exists(path_calls())) << read_file(path_calls());
  EXPECT_TRUE(shell.running());
  EXPECT_EQ(update_label(shell), "Restart to update to 1.48.0 (enabled)");
}

TEST_F(PackagedTest, BytesThatAreNotADebianPackageAreRefused) {
  const fs::path program = desktop.root() / "deb/tevani";
  install_program(program, "deb");
  system_tool("pkexec", "exit 0");
  auto shell = start_offered(program, "#!/bin/sh\necho not a package\n", {"--hidden"});
  ASSERT_TRUE(click(shell, "Restart to update to 1.48.0"));
  ASSERT_TRUE(wait_until([&] { return !lines_starting(shell.output(), "[updater]").empty(); }))
      << shell.output();
  EXPECT_EQ(lines_starting(shell.output(), "[updater]"),
            std::vector<std::string>{
                "[updater] could not install 1.48.0: invalid updater binary format"});
  EXPECT_FALSE(fs::exists(calls()));
  EXPECT_TRUE(shell.running());
}

class BundleTypeTest : public PackagedTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BundleTypeTest, AnswersTheKindRecordedInTheProgram) {
  const std::string kind = GetParam();
  const fs::path program = desktop.root() / kind / "tevani";
  install_program(program, kind);
  server.set_start_page("/bridge.html?run=bundle");
  auto shell = launch({}, {}, program.string());
  auto report = server.wait_for_report("bridge", 1, 40s);
  ASSERT_TRUE(report) << shell.output();
  const nlohmann::json value = kind == "unknown" ? nlohmann::json(nullptr) : nlohmann::json(kind);
  EXPECT_EQ((*report)["result"]["bundle"], (nlohmann::json{{"ok", true}, {"value", value}}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, BundleTypeTest,
                         ::testing::Values("deb", "rpm", "appimage", "unknown"));

}  // namespace
}  // namespace tevani::e2e
