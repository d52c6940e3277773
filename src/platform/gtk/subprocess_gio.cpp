// GSubprocess adapter of the program runner.
#include <gio/gio.h>

#include <algorithm>

#include "base/process.hpp"
#include "base/text.hpp"
#include "platform/gtk/glib_error.hpp"
#include "platform/subprocess.hpp"

namespace tevani::platform {
namespace {

// Doubles the room of `text` without leaving the old buffer's bytes behind.
void grow(std::string& text) {
  std::string bigger;
  bigger.reserve(text.capacity() * 2);
  bigger.assign(text);
  base::wipe_text(text);
  text.swap(bigger);
}

// Reads the stream to its end into `output`, which starts on the heap so that
// moving the result never copies it.
bool read_all(GInputStream* stream, std::string& output, GError** error) {
  output.reserve(256);
  while (true) {
    if (output.size() == output.capacity()) grow(output);
    const std::size_t filled = output.size();
    output.resize(output.capacity());
    const gssize n =
        g_input_stream_read(stream, output.data() + filled, output.size() - filled, nullptr, error);
    output.resize(filled + static_cast<std::size_t>(std::max<gssize>(n, 0)));
    if (n <= 0) return n == 0;
  }
}

base::Result<ProcessResult> abandon(GSubprocess* process, GError* error, ProcessResult& result) {
  g_subprocess_force_exit(process);
  g_subprocess_wait(process, nullptr, nullptr);
  g_object_unref(process);
  base::wipe_text(result.output);
  return std::unexpected(glib_error(error));
}

}  // namespace

base::Result<ProcessResult> run_process(const std::vector<std::string>& argv,
                                        const ProcessOptions& options) {
  std::vector<const gchar*> args;
  args.reserve(argv.size() + 1);
  for (const auto& argument : argv) args.push_back(argument.c_str());
  args.push_back(nullptr);
  int flags = G_SUBPROCESS_FLAGS_NONE;
  if (options.input) flags |= G_SUBPROCESS_FLAGS_STDIN_PIPE;
  if (options.capture_output)
    flags |= G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE;
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(GSubprocessFlags(flags));
  for (const auto& name : base::own_variables())
    g_subprocess_launcher_unsetenv(launcher, name.c_str());
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  g_object_unref(launcher);
  if (process == nullptr) return std::unexpected(glib_error(error));

  ProcessResult result;
  // Written and read here, from and into the caller's buffers: the library's
  // own exchange would leave copies of a password in buffers of its own.
  // The input is small, so writing it all first cannot wait on the output.
  if (options.input) {
    GOutputStream* input = g_subprocess_get_stdin_pipe(process);
    gsize written = 0;
    const bool sent = g_output_stream_write_all(input, options.input->data(), options.input->size(),
                                                &written, nullptr, &error) != FALSE;
    const bool closed = g_output_stream_close(input, nullptr, sent ? &error : nullptr) != FALSE;
    if (!sent || !closed) return abandon(process, error, result);
  }
  if (options.capture_output &&
      !read_all(g_subprocess_get_stdout_pipe(process), result.output, &error))
    return abandon(process, error, result);
  if (!g_subprocess_wait(process, nullptr, &error)) return abandon(process, error, result);
  if (g_subprocess_get_if_exited(process))
    result.exit_status = g_subprocess_get_exit_status(process);
  g_object_unref(process);
  return result;
}

}  // namespace tevani::platform
