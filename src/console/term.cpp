// SPDX-License-Identifier: MIT
// The terminal back end: the only file that touches termios, signals and
// the file descriptors of the terminal.
//
// Every way out restores the terminal: Close(), exit() (atexit), every
// signal whose default action ends the process (restore, then die of the
// same signal so the parent sees 128+signal; crashes the same way), and the
// terminal going away. Signal handlers only do async-signal-safe things:
// write precomputed bytes, tcsetattr, set flags, write a byte to the
// self-pipe that wakes poll().
#include "console/term.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "console/glyph.h"
#include "console/keydecode.h"
#include "console/render.h"
#include "console/sgr.h"
#include "console/terminfo.h"

namespace console::term {

namespace {

// Alternate screen on (the operator's shell screen comes back at the end),
// bracketed paste on (pasted text comes between ESC[200~ and ESC[201~),
// numeric keypad (its keys send their digits, so ESC O w is End, as PuTTY's
// rxvt keys send it, not keypad 7).
constexpr char kEnterBytes[] = "\x1b[?1049h\x1b[?2004h\x1b>";
// Bracketed paste off, numeric keypad (the shell's mode), default colours,
// visible cursor, alternate screen off.
constexpr char kLeaveBytes[] = "\x1b[?2004l\x1b>\x1b[0m\x1b[?25h\x1b[?1049l";

// Every signal whose default action ends the process, besides the crashes
// and the real-time signals. SIGPIPE means the terminal is gone, as a
// hang-up does. SIGXFSZ is here too; the programs ignore it after start-up.
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGPIPE, SIGUSR1,  SIGUSR2, SIGALRM,
                                 SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR, SIGSTKFLT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// State shared with the signal handlers.
struct termios gSaved;                 // the terminal as it was found
struct termios gRawMode;               // ours
volatile sig_atomic_t gOpen = 0;       // the back end owns the terminal
volatile sig_atomic_t gRaw = 0;        // raw mode is in force
volatile sig_atomic_t gResized = 0;    // SIGWINCH seen
volatile sig_atomic_t gContinued = 0;  // SIGCONT seen: repaint
int gWake[2] = {-1, -1};               // self-pipe: handlers write, poll() reads
void (*volatile gCleanup)() = nullptr;  // console::SetSignalCleanup's function

// State of the main line only.
Shown gShown;
int gCols = 80, gRows = 25;
bool gRepaint = false;
std::string gPending;         // input bytes not decoded yet
long long gLastByteMs = 0;    // when the last input byte arrived
KeyConfig gKeyConfig;         // from TERM, ESCDELAY and the character set
KeyState gKeyState;
std::string gOut;             // one frame, sent with one write
bool gDue = false;            // a frame is due since gDueSinceMs
long long gDueSinceMs = 0;

// A due frame waits at most this long for the program to wait.
constexpr long long kFrameDeadlineMs = 16;

void WriteRaw(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Async-signal-safe: back to the terminal as it was found.
void RestoreTerminal() {
  if (!gRaw) return;
  gRaw = 0;
  WriteRaw(kLeaveBytes, sizeof kLeaveBytes - 1);
  tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
}

// Async-signal-safe: raw mode and the alternate screen.
void EnterRawMode() {
  if (gRaw) return;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &gRawMode) != 0) return;
  gRaw = 1;
  WriteRaw(kEnterBytes, sizeof kEnterBytes - 1);
}

void Wake() {
  int saved = errno;
  if (gWake[1] >= 0) {
    char b = 0;
    (void)!write(gWake[1], &b, 1);
  }
  errno = saved;
}

// Blocks or unblocks (how: SIG_BLOCK, SIG_UNBLOCK) the one signal sig.
void SetBlocked(int sig, int how) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(how, &set, nullptr);
}

// Restores the terminal and lets sig take its default action now (a
// handler runs with its own signal blocked, so it is unblocked first).
void RaiseDefault(int sig) {
  RestoreTerminal();
  signal(sig, SIG_DFL);
  SetBlocked(sig, SIG_UNBLOCK);
  raise(sig);
}

// Dies of sig with its default action, after the cleanup and restoring the
// terminal.
[[noreturn]] void DieOf(int sig) {
  if (void (*cleanup)() = gCleanup) cleanup();
  RaiseDefault(sig);
  _exit(128 + sig);  // the default action of sig does not end the process
}

void OnFatal(int sig) { DieOf(sig); }

// The program goes on: the terminal is ours again, repainted at its size now
// (the window may have changed while we were stopped).
void Resume() {
  if (gOpen) EnterRawMode();
  gContinued = 1;
  gResized = 1;
  Wake();
}

void OnStop(int) {
  int saved = errno;
  RaiseDefault(SIGTSTP);  // stops here until SIGCONT
  SetBlocked(SIGTSTP, SIG_BLOCK);
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigfillset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
  // Continued, or the stop was discarded (an orphaned process group).
  Resume();
  errno = saved;
}

void OnContinue(int) {
  int saved = errno;
  Resume();
  errno = saved;
}

void OnResize(int) {
  gResized = 1;
  Wake();
}

// One call sets the handler and returns the action it replaces. A signal
// ignored from the start (nohup, a shell's background job or `trap ''`)
// stays ignored; the terminal going away still ends the program. The
// caller blocks every signal meanwhile, and setting SIG_IGN again discards
// one that came in between, so it never meets the handler.
void Install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigfillset(&sa.sa_mask);  // one handler at a time
  for (int crash : kCrashSignals) sigdelset(&sa.sa_mask, crash);
  // A resize or a continue only marks and wakes (the self-pipe), and these
  // handlers stay installed after Close: a write or read they interrupt,
  // such as a last message on standard error, goes on instead of failing.
  if (sig == SIGWINCH || sig == SIGCONT) sa.sa_flags = SA_RESTART;
  struct sigaction old {};
  if (sigaction(sig, &sa, &old) != 0) return;
  if (old.sa_handler == SIG_IGN && sig != SIGWINCH && sig != SIGCONT) sigaction(sig, &old, nullptr);
}

// The real-time signals end the process by default too.
template <typename F>
void ForEachRealTimeSignal(F f) {
  for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < NSIG; ++sig) f(sig);
}

void OnExit() { RestoreTerminal(); }

long long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

void ReadSize(int* cols, int* rows) {
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    *cols = ws.ws_col;
    *rows = ws.ws_row;
  }
}

// The window size now; a new one resizes the model and repaints.
void AdoptSize(Model& m) {
  int cols = gCols, rows = gRows;
  ReadSize(&cols, &rows);
  if (cols == gCols && rows == gRows) return;
  gCols = cols;
  gRows = rows;
  ModelResize(m, std::max(gCols, kNeedCols), std::max(gRows, kNeedRows));
  gRepaint = true;
}

// The TERM value when it names no terminal able to show a full screen,
// else null.
const char* DumbTerminal() {
  const char* t = std::getenv("TERM");
  return t && (std::strcmp(t, "dumb") == 0 || std::strcmp(t, "unknown") == 0) ? t : nullptr;
}

// The LC_CTYPE locale's name as the C library takes it from the
// environment: LC_ALL, LC_CTYPE, then LANG, the first set and not empty.
const char* LocaleNameFromEnvironment() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return nullptr;
}

// Whether the C library looks for locales in its archive (not when LOCPATH
// names directories), where one can be stored under a name stating another
// codeset than its data has.
bool LocaleArchiveInUse() {
  const char* path = std::getenv("LOCPATH");
  return !(path && *path) && access("/usr/lib/locale/locale-archive", F_OK) == 0;
}

// The terminal's character set, from the locale (LC_ALL, LC_CTYPE, LANG)
// or VANTREL_CHARSET, made the one in use; the program itself keeps the C
// locale. False with a reason for a VANTREL_CHARSET value it does not know.
bool TerminalCharset(std::string* why, Charset* set) {
  std::string locale, codeset;
  bool multiByte = true;
  const char* env = LocaleNameFromEnvironment();
  if (env && NameStatesUtf8(env) && !LocaleArchiveInUse()) {
    // Settled without loading the locale (setlocale reads and parses the
    // alias file first): from its files the C library loads a locale only
    // when its data has the codeset its name states, so the locale is UTF-8,
    // or it is not loaded and the C locale, which counts as UTF-8, stays.
    locale = env;
    codeset = "UTF-8";
  } else {
    const char* before = setlocale(LC_CTYPE, nullptr);
    const std::string saved = before ? before : "C";
    const char* name = setlocale(LC_CTYPE, "");
    locale = name ? name : "C";
    codeset = name ? nl_langinfo(CODESET) : "ANSI_X3.4-1968";
    multiByte = MB_CUR_MAX > 1;
    setlocale(LC_CTYPE, saved.c_str());
  }
  const char* override = std::getenv("VANTREL_CHARSET");
  const std::optional<Charset> chosen = ChooseCharset(locale, codeset, multiByte, override);
  if (!chosen) {
    if (why) {
      *why = "VANTREL_CHARSET=" + MaskControls(override) + ": not a known character set (use " + kCharsetNames + ")";
    }
    return false;
  }
  *set = UseCharset(*chosen, codeset);
  return true;
}

Input InputFor(Charset set) {
  switch (set) {
    case Charset::Cp437: return Input::Cp437;
    case Charset::EightBit: return Input::EightBit;
    default: return Input::Utf8;  // an ASCII terminal may still send UTF-8 (ssh)
  }
}

// The terminal is gone (end of input, EIO, hang-up): end as on SIGHUP.
[[noreturn]] void DieOfHangUp() { DieOf(SIGHUP); }

// Sends every byte of a frame; a terminal that refuses output is gone.
void SendAll(const std::string& out) {
  const char* p = out.data();
  size_t n = out.size();
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      struct pollfd pfd = {STDOUT_FILENO, POLLOUT, 0};
      poll(&pfd, 1, 100);
      continue;
    }
    if (w <= 0) DieOfHangUp();
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void DrainWake() {
  char buf[64];
  while (read(gWake[0], buf, sizeof buf) > 0) {
  }
}

// Reads what stdin has; false when the terminal is gone.
bool ReadInput() {
  char buf[256];
  ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n > 0) {
    gPending.append(buf, static_cast<size_t>(n));
    gLastByteMs = NowMs();
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

bool Open(std::string* why, int* cols, int* rows) {
  auto fail = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (gOpen) return true;
  // The terminal's settings as found, read here: reading them is what tells
  // a terminal (isatty does the same call).
  if (tcgetattr(STDIN_FILENO, &gSaved) != 0) return fail("standard input is not a terminal");
  if (!isatty(STDOUT_FILENO)) return fail("standard output is not a terminal");
  if (const char* term = DumbTerminal()) {
    if (why) *why = std::string("TERM=") + term + ": the terminal cannot show a full screen";
    return false;
  }
  Charset set = Charset::Utf8;
  if (!TerminalCharset(why, &set)) return false;
  // NO_COLOR settles it alone: then no terminfo entry is looked for.
  const char* term = std::getenv("TERM");
  SetMonochrome(WithoutColour(std::getenv("NO_COLOR"), std::nullopt) ||
                WithoutColour(nullptr, TerminfoColors(term ? term : "")));
  if (pipe2(gWake, O_NONBLOCK | O_CLOEXEC) != 0) return fail("cannot create a pipe");

  gRawMode = gSaved;
  // Input: no CR/LF translation, no XON/XOFF flow control (Ctrl-S, Ctrl-Q
  // are keys), no break signal, parity check or stripping of the 8th bit.
  gRawMode.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | BRKINT | INPCK | ISTRIP);
  // Output: sent as it is; the renderer writes CR LF itself.
  gRawMode.c_oflag &= ~OPOST;
  gRawMode.c_cflag |= CS8;
  // No echo, byte-at-a-time input, no signal keys (Ctrl-C is a key), no
  // Ctrl-V literal-next.
  gRawMode.c_lflag &= ~(ECHO | ICANON | ISIG | IEXTEN);
  gRawMode.c_cc[VMIN] = 1;
  gRawMode.c_cc[VTIME] = 0;

  static bool atexitDone = false;
  if (!atexitDone) atexitDone = std::atexit(OnExit) == 0;
  gOpen = 1;
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &before);
  for (int sig : kFatalSignals) Install(sig, OnFatal);
  for (int sig : kCrashSignals) Install(sig, OnFatal);
  ForEachRealTimeSignal([](int sig) { Install(sig, OnFatal); });
  Install(SIGTSTP, OnStop);
  Install(SIGCONT, OnContinue);
  Install(SIGWINCH, OnResize);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  EnterRawMode();

  gCols = 80;
  gRows = 25;
  ReadSize(&gCols, &gRows);
  *cols = gCols;
  *rows = gRows;
  gShown = Shown{};
  gKeyConfig = KeyConfigFor(std::getenv("TERM"), std::getenv("ESCDELAY"), InputFor(set));
  gKeyState = KeyState{};
  gLastByteMs = NowMs();
  gPending.clear();
  gRepaint = false;
  gDue = false;
  gResized = 0;
  gContinued = 0;
  return true;
}

void Close() {
  if (!gOpen) return;
  RestoreTerminal();
  gOpen = 0;
  // The handlers stay: with the terminal closed each does what the
  // signal's default action does, so restoring them would only cost calls.
  close(gWake[0]);
  close(gWake[1]);
  gWake[0] = gWake[1] = -1;
}

void RequestRepaint() {
  gRepaint = true;
  gResized = 1;  // and read the window size again
}

void WriteFrame(Model& m) {
  if (!gOpen) return;
  if (gContinued) {
    gContinued = 0;
    gRepaint = true;  // the terminal showed other things while we were stopped
  }
  if (gResized) {
    gResized = 0;
    gRepaint = true;
    AdoptSize(m);
  }
  if (gRepaint) {
    gRepaint = false;
    RenderInvalidate(gShown);
  }
  gOut.clear();
  if (m.bells > 0) {
    gOut.push_back('\a');
    m.bells = 0;
  }
  Render(m, gShown, gCols, gRows, gOut);
  gDue = false;
  if (!gOut.empty()) SendAll(gOut);
}

void MarkFrameDue(Model& m) {
  if (!gOpen) return;
  const long long now = NowMs();
  if (!gDue) {
    gDue = true;
    gDueSinceMs = now;
  } else if (now - gDueSinceMs >= kFrameDeadlineMs) {
    WriteFrame(m);
  }
}

void WaitForKeys(Model& m, std::deque<Key>& keys) {
  if (!gOpen) return;
  std::vector<Key> decoded;
  for (;;) {
    AdoptSize(m);  // a resize while stopped sends no SIGWINCH
    WriteFrame(m);
    long long since = NowMs() - gLastByteMs;
    decoded.clear();
    int wait = DecodeInput(gPending, static_cast<int>(std::min(since, 1000000LL)), gKeyConfig, gKeyState, decoded);
    keys.insert(keys.end(), decoded.begin(), decoded.end());
    if (!keys.empty()) return;
    // No timeout unless an escape sequence or character is half read.
    int timeout = wait < 0 ? -1 : static_cast<int>(std::max(0LL, wait - since));
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {gWake[0], POLLIN, 0}};
    int r = poll(fds, 2, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      DieOfHangUp();
    }
    if (fds[1].revents & POLLIN) DrainWake();
    if (fds[0].revents & POLLIN) {
      if (!ReadInput()) DieOfHangUp();
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      DieOfHangUp();
    }
  }
}

}  // namespace console::term

namespace console {

void SetSignalCleanup(void (*cleanup)()) { term::gCleanup = cleanup; }

}  // namespace console
