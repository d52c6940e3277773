// GTK adapter of the window shell: the event loop, facilities, managed state,
// exit and restart.
#include <cxxabi.h>
#include <glib-unix.h>
#include <malloc.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/process.hpp"
#include "platform/gtk/app_core_gtk.hpp"
#include "platform/main_thread.hpp"

namespace tevani::platform {
namespace detail {

WindowRecord* AppCore::find(std::string_view label) {
  auto found = windows.find(label);
  return found == windows.end() ? nullptr : &found->second;
}

std::pair<std::string, WindowRecord*> AppCore::find_view(WebKitWebView* view) {
  for (auto& [label, record] : windows)
    if (record.view == view) return {label, &record};
  return {std::string(), nullptr};
}

void AppCore::dispatch_window_event(const std::string& label, WindowEvent& event) {
  App app = handle();
  Window window(self.lock(), label);
  if (window_listener) window_listener(window, event);
  for (auto& facility : facilities) facility->on_window_event(app, window, event);
}

void AppCore::forget_window(const std::string& label) {
  windows.erase(label);
  std::lock_guard lock(labels_mutex);
  labels.erase(label);
}

void AppCore::deliver_run_event(const RunEvent& event) {
  App app = handle();
  if (run_handler) run_handler(app, event);
  for (auto& facility : facilities) facility->on_run_event(app, event);
}

void AppCore::run_cleanup() {
  main_thread::stop_accepting();
  App app = handle();
  for (auto it = facilities.rbegin(); it != facilities.rend(); ++it) (*it)->cleanup(app);
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(cleanup_mutex);
    work = std::move(cleanups);
  }
  for (auto& step : work) step();
}

void AppCore::request_exit(int code, ExitReason reason) {
  auto core = self.lock();
  if (!core) return;
  main_thread::invoke([core, code, reason] {
    if (core->exiting) return;
    core->exiting = true;
    core->exit_code = code;
    core->exit_reason = reason;
    core->deliver_run_event({RunEventKind::exit_requested, code, reason});
    g_main_loop_quit(core->loop);
  });
}

}  // namespace detail

namespace {

std::string type_name(std::type_index type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
  std::free(demangled);  // NOLINT(cppcoreguidelines-no-malloc): the ABI allocates it with malloc
  return name;
}

GdkPixbuf* pixbuf_from(const RgbaImage& image) {
  if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) return nullptr;
  // The pixels have static storage, so the pixbuf may borrow them.
  return gdk_pixbuf_new_from_data(image.pixels, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                  image.height, image.width * 4, nullptr, nullptr);
}

// The first render node, "/dev/dri/renderD128" on most machines; empty without one.
std::string first_render_node() {
  std::error_code error;
  std::vector<std::string> nodes;
  for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end;
       it.increment(error))
    if (it->path().filename().string().starts_with("renderD")) nodes.push_back(it->path());
  // renderD128 before renderD129: same length, so plain order is numeric order.
  std::ranges::sort(nodes, [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return nodes.empty() ? std::string() : nodes.front();
}

// The shell draws with the CPU alone (see make_web_view), yet left to itself
// the shell's process would load the GL driver twice over: GTK to choose
// visuals for GL areas the shell never makes, and the engine, when it starts
// the first page, to learn which render device to hand the page process. On a
// machine without a GPU that driver is a software rasteriser with a compiler
// inside: 25 MB of memory and a tenth of a second, spent for nothing. A
// user's own setting of either switch wins.
bool init_gtk_without_gl() {
  if (g_getenv("WEBKIT_WEB_RENDER_DEVICE_FILE") == nullptr) {
    std::string node = first_render_node();
    // Without a node the engine would find none either; a path that names no
    // device tells it so without asking the driver.
    if (node.empty()) node = "/dev/dri/none";
    base::set_own_variable("WEBKIT_WEB_RENDER_DEVICE_FILE", node);
  }
  const bool gl_set = g_getenv("GDK_GL") != nullptr;
  // GTK reads this once while it starts; unset again, programs the shell
  // starts later (the browser, the installer) do not inherit it.
  if (!gl_set) g_setenv("GDK_GL", "disable", TRUE);
  const bool ok = gtk_init_check(nullptr, nullptr) != FALSE;
  if (!gl_set) g_unsetenv("GDK_GL");
  return ok;
}

gboolean on_terminate(gpointer data) noexcept {
  // Logging out sends SIGTERM: end like "Quit" so the exit work still
  // happens, told apart so that nothing waits for an answer from the user.
  static_cast<detail::AppCore*>(data)->request_exit(0, ExitReason::signal);
  return G_SOURCE_CONTINUE;
}

}  // namespace

const AppContext& App::context() const { return core_->context; }

bool App::manage_erased(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(core_->state_mutex);
  return core_->states.emplace(type, std::move(value)).second;
}

void* App::state_erased(std::type_index type, bool required) const {
  {
    std::lock_guard lock(core_->state_mutex);
    auto found = core_->states.find(type);
    if (found != core_->states.end()) return found->second.get();
  }
  if (!required) return nullptr;
  std::fprintf(stderr, "state not managed for the type %s\n", type_name(type).c_str());
  std::abort();
}

std::optional<Window> App::window(std::string_view label) const {
  std::lock_guard lock(core_->labels_mutex);
  if (!core_->labels.contains(label)) return std::nullopt;
  return Window(core_, std::string(label));
}

std::vector<std::string> App::window_labels() const {
  std::lock_guard lock(core_->labels_mutex);
  return {core_->labels.begin(), core_->labels.end()};
}

base::Result<Window> App::build_window(const WindowBuilder& builder) const {
  return detail::build_window(*core_, builder);
}

void App::register_uri_scheme(const std::string& scheme, SchemeHandler handler,
                              std::optional<SchemeGate> gate) const {
  core_->schemes[scheme] = std::move(handler);
  if (gate) core_->scheme_gates[scheme] = std::move(*gate);
}

void App::register_message_handler(const std::string& name, MessageHandler handler) const {
  core_->message_handlers[name] = std::move(handler);
}

void App::set_init_scripts(InitScripts scripts) const { core_->init_scripts = std::move(scripts); }

void App::at_cleanup(std::function<void()> work) const {
  std::lock_guard lock(core_->cleanup_mutex);
  core_->cleanups.push_back(std::move(work));
}

void App::exit(int code) const { core_->request_exit(code, ExitReason::requested); }

void App::restart() const {
  core_->run_cleanup();
  // The path captured at start-up: a package manager may have replaced the
  // running executable by now, and its link then names a deleted file.
  auto program = base::program_file();
  if (program) {
    std::vector<std::string> arguments = base::start_arguments();
    std::string path = program->path.string();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    argv.push_back(path.data());
    for (std::size_t i = 1; i < arguments.size(); ++i) argv.push_back(arguments[i].data());
    argv.push_back(nullptr);
    // The new shell sets its own switches again; it inherits only the user's.
    std::vector<std::string> environment = base::child_environment();
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), envp.data(), G_SPAWN_DEFAULT, nullptr, nullptr,
                       nullptr, &error)) {
      std::fprintf(stderr, "failed to restart: %s\n", error->message);
      g_error_free(error);
    }
  } else {
    std::fprintf(stderr, "failed to restart: %s\n", program.error().message.c_str());
  }
  base::end_process(0);
}

base::Result<int> App::run(RunEventHandler handler) {
  auto core = core_;
  core->run_handler = std::move(handler);
  // Setup runs first thing in the loop, before any other event reaches the handlers.
  main_thread::post([core] {
    App app = core->handle();
    if (core->setup) {
      auto done = core->setup(app);
      if (!done) {
        core->setup_error = done.error();
        core->exiting = true;
        g_main_loop_quit(core->loop);
        return;
      }
    }
    core->deliver_run_event({RunEventKind::ready, 0});
  });
  g_main_loop_run(core->loop);
  if (core->setup_error) return std::unexpected(*core->setup_error);
  core->deliver_run_event({RunEventKind::exit, core->exit_code, core->exit_reason});
  core->run_cleanup();
  return core->exit_code;
}

Builder::Builder() : core_(std::make_unique<detail::AppCore>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::facility(std::unique_ptr<Facility> facility) {
  core_->facilities.push_back(std::move(facility));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  core_->setup = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
  core_->window_listener = std::move(handler);
  return *this;
}

base::Result<App> Builder::build(AppContext context) {
  // The web views render in software (see make_web_view), so sharing frames
  // as DMA buffers gains nothing, costs memory, and is what fails on some GPU
  // drivers. A user's own setting of the switch wins.
  base::set_own_variable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  // Page messages of a few MiB are copied several times on their way through
  // the bridge. With the allocator's defaults each copy is a fresh mapping,
  // faulted in and unmapped again, and the heap is trimmed after each one:
  // that more than doubled the time of a 1 MiB message. Start-up still hands
  // its freed heap back (see on_load_changed).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  if (!init_gtk_without_gl()) return base::fail("failed to initialize GTK: no display");
  // After initialising: GTK sets the class from the program name while it starts.
  if (!context.window_class.empty()) gdk_set_program_class(context.window_class.c_str());
  main_thread::adopt_current();
  std::shared_ptr<detail::AppCore> core(std::move(core_));
  core->self = core;
  core->context = std::move(context);
  core->loop = g_main_loop_new(nullptr, FALSE);
  if (GdkPixbuf* icon = pixbuf_from(core->context.default_icon)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  g_unix_signal_add(SIGTERM, on_terminate, core.get());
  g_unix_signal_add(SIGINT, on_terminate, core.get());

  detail::start_sandbox_probe(*core);

  App app(core);
  for (auto& facility : core->facilities) {
    auto ready = facility->initialise(app);
    if (!ready) return base::fail(std::string(facility->name()) + ": " + ready.error().message);
  }
  return app;
}

}  // namespace tevani::platform
