// SPDX-License-Identifier: GPL-3.0-or-later
// The credits program: the script and the scrolling arithmetic as tables,
// the rendered picture and one frame over the background, the Tavik
// liveness probe against real lock holders, the window offscreen, and the
// program as a process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "credits/credits_dialog.h"
#include "credits/credits_image.h"
#include "credits/credits_script.h"
#include "credits/tavik_liveness.h"
#include "support/test_support.h"
#include "tests/ui/qt_test_env.h"

namespace tavik::credits {
namespace {

// rfind starting at position 0 can only match at the front, so this is a prefix test.
bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// ---- the script

TEST(CreditsScript, BuiltInScriptHasTheHeadingsRowsAndSpaces) {
  // The argument becomes the opening space line, "S:<n>", which pushes the first heading below the
  // visible area.
  const std::vector<std::string> s = BuiltInScript(454);
  ASSERT_EQ(s.size(), 88u);
  EXPECT_EQ(s.front(), "S:454");
  EXPECT_EQ(BuiltInScript(300).front(), "S:300");
  EXPECT_EQ(s[1], "02:00:Quillmar Corporation");
  EXPECT_EQ(s[2], "01:01:That's our job bringing you the best software!");
  EXPECT_EQ(s[3], "S:110");
  EXPECT_EQ(s[s.size() - 2], "S:50");
  EXPECT_EQ(s.back(), "S:30");

  // Each heading with the number of rows below it (each row after "S:15").
  const struct {
    const char* heading;
    int rows;
    const char* rowPrefix;
  } headings[] = {{"01:02:Project Leader", 1, "00:03:"},   {"01:02:Chief Programmer", 1, "00:03:"},
                  {"01:02:Web Designer", 1, "00:03:"},     {"01:02:Software Art", 2, "00:03:"},
                  {"01:02:Documentation", 4, "00:03:"},    {"01:02:Quality Officer", 2, "00:03:"},
                  {"01:05:Thank you for your advice !", 8, "00:06:"},
                  {"01:05:Technique Document", 4, "00:06:"}, {"01:05:Famous Projects", 8, "00:06:"}};
  // at is a cursor: each heading is searched only after the rows of the previous one, so the table
  // also fixes the order of the headings.
  size_t at = 0;
  for (const auto& h : headings) {
    const auto it = std::find(s.begin() + at, s.end(), h.heading);
    ASSERT_NE(it, s.end()) << h.heading;
    at = static_cast<size_t>(it - s.begin()) + 1;
    // Each row is a pair: an "S:15" spacer line, then a text line with the expected font and
    // colour prefix.
    for (int r = 0; r < h.rows; ++r) {
      ASSERT_LT(at + 1, s.size());
      EXPECT_EQ(s[at], "S:15") << h.heading << " row " << r;
      EXPECT_TRUE(StartsWith(s[at + 1], h.rowPrefix)) << s[at + 1];
      // Longer than six characters means there is text after the six-character prefix such as
      // "00:03:".
      EXPECT_GT(s[at + 1].size(), 6u);
      at += 2;
    }
    // After the rows, the next line must be a space or a heading, so a heading has exactly the
    // listed number of rows.
    EXPECT_TRUE(StartsWith(s[at], "S:") || StartsWith(s[at], "01:")) << h.heading << ": " << s[at];
  }
  EXPECT_NE(std::find(s.begin(), s.end(), "02:04:Special Thanks"), s.end());
  EXPECT_EQ(std::count(s.begin(), s.end(), "S:15"), 31);
  EXPECT_EQ(std::count(s.begin(), s.end(), "S:50"), 10);
  // Rows name this project's own people and sources, never invented names.
  EXPECT_NE(std::find(s.begin(), s.end(), "00:03:The Tavik team"), s.end());
  EXPECT_NE(std::find(s.begin(), s.end(), "00:06:Everyone who tested Tavik"), s.end());
  EXPECT_NE(std::find(s.begin(), s.end(), "00:06:ATSC A/52 (AC-3 audio)"), s.end());
  // The built-in script uses no pictures, and every text line names a valid font and colour, never
  // -1.
  for (const std::string& line : s) {
    const ScriptLine l = ParseLine(line);
    EXPECT_NE(l.kind, ScriptLine::Kind::Picture) << line;
    if (l.kind == ScriptLine::Kind::Text) {
      EXPECT_GE(l.font, 0) << line;
      EXPECT_GE(l.color, 0) << line;
    }
  }
}

// A bad font or colour field, whether out of range or not a number, parses as -1. Negative or
// non-numeric spaces become 0, and a bare "S" or "B" still gives its kind with empty data.
TEST(CreditsScript, LinesParse) {
  using K = ScriptLine::Kind;
  const struct {
    const char* line;
    K kind;
    int font, color, space;
    const char* text;
  } cases[] = {
      {"01:02:Project Leader", K::Text, 1, 2, 0, "Project Leader"},
      {"00:06:", K::Text, 0, 6, 0, ""},
      {"-1:-1:same again", K::Text, -1, -1, 0, "same again"},
      {"-1:04:keep font", K::Text, -1, 4, 0, "keep font"},
      {"07:09:out of range", K::Text, -1, -1, 0, "out of range"},
      {"xx:yy:not numbers", K::Text, -1, -1, 0, "not numbers"},
      {"0", K::Text, -1, -1, 0, ""},
      {"", K::Text, -1, -1, 0, ""},
      {"S:15", K::Space, -1, -1, 15, ""},
      {"S:454", K::Space, -1, -1, 454, ""},
      {"S:-20", K::Space, -1, -1, 0, ""},
      {"S:lots", K::Space, -1, -1, 0, ""},
      {"S", K::Space, -1, -1, 0, ""},
      {"B:tavik_disc", K::Picture, -1, -1, 0, "tavik_disc"},
      {"B", K::Picture, -1, -1, 0, ""},
  };
  for (const auto& c : cases) {
    const ScriptLine l = ParseLine(c.line);
    EXPECT_EQ(l.kind, c.kind) << c.line;
    EXPECT_EQ(l.text, c.text) << c.line;
    // Font and colour are compared only for text lines, and the space only for space lines, since
    // the other fields carry nothing there.
    if (c.kind == K::Text) {
      EXPECT_EQ(l.font, c.font) << c.line;
      EXPECT_EQ(l.color, c.color) << c.line;
    }
    if (c.kind == K::Space) {
      EXPECT_EQ(l.space, c.space) << c.line;
    }
  }
}

// The three fonts are 10, 20 and 30 rows high. The picture callback gives 7 rows for "p" and -1
// for any other name, and -1 counts as missing.
TEST(CreditsScript, MeasuringFollowsTheFontInEffect) {
  const std::array<int, 3> h{10, 20, 30};
  auto pictures = [](const std::string& name) { return name == "p" ? 7 : -1; };
  // Worked case: "01:00:a" (20) + "-1:03:b" keeps font 1 (20) + "00:-1:c" (10) = 50. "S:5", "B:p",
  // "00:00:a" gives 5 + 7 + 10 = 22; with a missing picture it gives 15 and one report.
  const struct {
    std::vector<std::string> lines;
    int height;
    int missing;
  } cases[] = {
      {{}, 0, 0},
      {{"S:5"}, 5, 0},
      {{"x"}, 10, 0},                         // before any font: font 0
      {{"-1:-1:a"}, 10, 0},                   // -1 before any font: font 0
      {{"02:00:a", "-1:-1:b"}, 60, 0},        // -1 keeps font 2 and its height
      {{"01:00:a", "-1:03:b", "00:-1:c"}, 50, 0},
      {{"02:00:a", "09:00:b"}, 60, 0},        // out of range keeps, like -1
      {{"S:5", "B:p", "00:00:a"}, 22, 0},
      {{"S:5", "B:gone", "00:00:a"}, 15, 1},  // reported, advances nothing
  };
  for (const auto& c : cases) {
    int missing = 0;
    EXPECT_EQ(MeasureScript(c.lines, h, pictures, [&missing](const std::string&) { ++missing; }), c.height)
        << (c.lines.empty() ? std::string("(empty)") : c.lines.back());
    EXPECT_EQ(missing, c.missing);
  }
}

// Stepping forward past height - 1 gives 0 rather than wrapping the remainder (97 + 5 gives 0, not
// 2). Stepping back from 0 gives height itself, 100.
TEST(CreditsScroll, OffsetWrapsAndPacingSleepsHalfOfWhatIsLeft) {
  const struct {
    int offset, step, height, next;
  } wraps[] = {{0, 1, 100, 1}, {98, 1, 100, 99}, {99, 1, 100, 0}, {97, 5, 100, 0},
               {0, -1, 100, 100}, {50, -1, 100, 49}, {100, 0, 100, 0}};
  for (const auto& w : wraps)
    EXPECT_EQ(NextScrollOffset(w.offset, w.step, w.height), w.next) << w.offset << "+" << w.step;

  // The sleep is (delay - elapsed) / 2 with integer division: 32 - 2 = 30 gives 15, and 25 - 4 =
  // 21 gives 10. A negative elapsed counts as 0 (25 gives 12), and elapsed at or past the delay
  // gives 0.
  const struct {
    int delay, elapsed, sleep;
  } pacing[] = {{32, 2, 15}, {32, 0, 16}, {32, 31, 0}, {32, 32, 0}, {32, 90, 0}, {32, -1, 16}, {25, -1, 12},
                {25, 4, 10}};
  for (const auto& p : pacing) EXPECT_EQ(PacingSleepMs(p.delay, p.elapsed), p.sleep) << p.delay << "," << p.elapsed;
}

// ---- the picture and the frames

TEST(CreditsImage, HeightComesFromTheFontHeightsAndTheSpaces) {
  // The three line heights must strictly increase from font 0 to font 2.
  const std::array<int, 3> h = LineHeights();
  EXPECT_LT(h[0], h[1]);
  EXPECT_LT(h[1], h[2]);
  const QImage image = BuildCreditsImage(BuiltInScript(kAreaHeight), kAreaWidth, LoadPicture, {});
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 624);
  // The spaces of the script, then 2 lines of font 2, 10 of font 1, 31 of font 0.
  const int spaces = 454 + 110 + 15 * 31 + 50 * 10 + 30 + 30;
  EXPECT_EQ(image.height(), spaces + 2 * h[2] + 10 * h[1] + 31 * h[0]);
  // MeasureScript must agree with the drawn picture, keeping measuring and drawing in step.
  EXPECT_EQ(image.height(), MeasureScript(BuiltInScript(kAreaHeight), h, {}));

  // The first 454 rows and the last 80 are empty (white): the credits enter
  // from below, and the area stays empty for 80 frames before they repeat.
  auto rowIsWhite = [&image](int y) {
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) return false;
    return true;
  };
  for (int y : {0, 200, 453, image.height() - 80, image.height() - 1}) EXPECT_TRUE(rowIsWhite(y)) << y;
  bool drawn = false;
  // Scans the rows of the first heading until one has a non-white pixel.
  for (int y = 454; y < 454 + h[2] && !drawn; ++y) drawn = !rowIsWhite(y);
  EXPECT_TRUE(drawn) << "the first heading is drawn right below the opening space";
  // Only script colours and white: the text is not anti-aliased.
  QList<QRgb> allowed{qRgb(255, 255, 255)};
  for (int i = 0; i < kColorCount; ++i) allowed << ScriptColor(i).rgb();
  // Only every third row is sampled, to keep the full-picture scan short.
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); ++x) ASSERT_TRUE(allowed.contains(image.pixel(x, y))) << x << "," << y;
}

// The picture line adds 64 rows between the 4-row space and the text line. A pixel in its middle
// row at x 290 is drawn, while x 270 is white.
TEST(CreditsImage, PicturesAreCentredAndAMissingOneStopsTheBuild) {
  const QImage with = BuildCreditsImage({"S:4", "B:tavik_disc", "00:00:x"}, 624, LoadPicture, {});
  ASSERT_FALSE(with.isNull());
  EXPECT_EQ(with.height(), 4 + 64 + LineHeights()[0]);
  EXPECT_NE(with.pixel(280 + 10, 4 + 32) & 0xFFFFFF, 0xFFFFFFu);  // the disc, centred
  EXPECT_EQ(with.pixel(270, 4 + 32) & 0xFFFFFF, 0xFFFFFFu);       // left of it

  // A missing picture gives a null image and two error reports, in this order.
  QStringList errors;
  const QImage without = BuildCreditsImage({"S:4", "B:nothing_here", "00:00:x"}, 624, LoadPicture,
                                           [&errors](const QString& e) { errors << e; });
  EXPECT_TRUE(without.isNull());
  EXPECT_EQ(errors, (QStringList{QStringLiteral("BMP missing nothing_here"), QStringLiteral("BMP Error : nothing_here")}));
  // A name that contains a path is refused.
  EXPECT_TRUE(LoadPicture("../credits/background").isNull());  // names, not paths
}

// One font-0 line in colour 0, whose pixel value is 245,245,245 here, followed by 6 rows of space,
// is placed over a flat background.
TEST(CreditsFrame, TextCoversTheBackgroundAndRowsPastTheImageShowIt) {
  const QRgb bg = qRgb(10, 20, 30);
  QImage background(kAreaWidth, kAreaHeight, QImage::Format_RGB32);
  background.fill(bg);
  const QImage credits = BuildCreditsImage({"00:00:WWWWWWWW", "S:6"}, kAreaWidth, {}, {});
  ASSERT_FALSE(credits.isNull());
  const int textRows = LineHeights()[0];
  ASSERT_EQ(credits.height(), textRows + 6);

  const struct {
    int offset;
    int textRowsShown;
  } cases[] = {{0, textRows}, {3, textRows - 3}, {textRows, 0}, {credits.height(), 0}};
  for (const auto& c : cases) {
    const QImage frame = ComposeFrame(background, credits, c.offset);
    ASSERT_EQ(frame.size(), background.size());
    int colour0 = 0;
    int lastTextRow = -1;
    for (int y = 0; y < frame.height(); ++y) {
      for (int x = 0; x < frame.width(); ++x) {
        const QRgb p = frame.pixel(x, y);
        // Any pixel that is not the text colour must be the background, so the white of the
        // credits picture is never copied into the frame.
        if (p == qRgb(245, 245, 245)) {
          ++colour0;
          lastTextRow = y;
        } else {
          ASSERT_EQ(p, bg) << "offset " << c.offset << " at " << x << "," << y;
        }
      }
    }
    if (c.textRowsShown > 0) {
      EXPECT_GT(colour0, 20) << "offset " << c.offset;
      // Text may appear only in the top rows, which shows that frame row 0 shows picture row
      // offset.
      EXPECT_LT(lastTextRow, c.textRowsShown) << "offset " << c.offset;
    } else {
      EXPECT_EQ(colour0, 0) << "offset " << c.offset;
    }
  }
  // No credits at all: the background alone.
  EXPECT_EQ(ComposeFrame(background, QImage(), 0), background);
}

// ---- whether Tavik runs

class LockHolder {
 public:
  // Starts the fake Tavik with XDG_RUNTIME_DIR set to the given directory, and counts it as
  // holding the lock only if its first output line within 10 s is "locked".
  explicit LockHolder(const std::string& runtimeDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtimeDir));
    process_.setProcessEnvironment(env);
    process_.start(QStringLiteral(TAVIK_BINARY_DIR "/tests/fake-tavik/Tavik"), {});
    locked_ = process_.waitForReadyRead(10000) && process_.readLine().trimmed() == "locked";
  }
  // Killing it in the destructor leaves no child running when a test fails early.
  ~LockHolder() { Kill(); }
  void Kill() {
    // Kill may be called twice; a process that has already stopped is left alone.
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
  }
  bool locked() const { return locked_; }
  qint64 pid() const { return process_.processId(); }

 private:
  QProcess process_;
  bool locked_ = false;
};

// The stream is truncated, so each case replaces the previous lock text completely.
void WriteLock(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::trunc) << text;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Five probes must leave the lock's content, inode and modification time (to the nanosecond)
// unchanged, so the probe only reads the lock.
TEST(TavikLiveness, AHeldLockIsAliveAndTheProbeNeverTouchesIt) {
  test::TempDir runtime;
  const auto lock = runtime / "tavik.lock";
  LockHolder holder(runtime.str());
  ASSERT_TRUE(holder.locked());
  ASSERT_TRUE(std::filesystem::exists(lock));
  const std::string before = ReadAll(lock);
  struct stat st0 {};
  ASSERT_EQ(stat(lock.c_str(), &st0), 0);
  const QString path = QString::fromStdString(lock.string());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(TavikIsAlive(path));
  struct stat st1 {};
  ASSERT_EQ(stat(lock.c_str(), &st1), 0);
  EXPECT_EQ(ReadAll(lock), before);
  EXPECT_EQ(st0.st_ino, st1.st_ino);
  EXPECT_EQ(st0.st_mtim.tv_sec, st1.st_mtim.tv_sec);
  EXPECT_EQ(st0.st_mtim.tv_nsec, st1.st_mtim.tv_nsec);

  // Killed, it leaves a stale lock whose process is gone.
  holder.Kill();
  ASSERT_TRUE(std::filesystem::exists(lock));
  // The lock file is still there with the same text, so the probe must look at the process, not at
  // whether the file exists.
  EXPECT_FALSE(TavikIsAlive(path));
  EXPECT_EQ(ReadAll(lock), before);
}

TEST(TavikLiveness, OnlyALiveTavikOnThisHostCounts) {
  test::TempDir runtime;
  LockHolder holder(runtime.str());
  ASSERT_TRUE(holder.locked());
  const std::string host = QSysInfo::machineHostName().toStdString();
  // A dead process id: a child that has ended and been reaped.
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  int status = 0;
  waitpid(dead, &status, 0);
  const std::string tavik = std::to_string(holder.pid());
  // The second line of the lock is not checked, since another name still counts as alive. The
  // test's own pid and pid 1 are alive but are not the lock holder, so they count as dead, and the
  // host line must equal machineHostName.
  const struct {
    const char* what;
    std::string text;
    bool alive;
  } cases[] = {
      {"live Tavik", tavik + "\nTavik\n" + host + "\n", true},
      {"live Tavik, another program name in the file", tavik + "\nwhatever\n" + host + "\n", true},
      {"dead process", std::to_string(dead) + "\nTavik\n" + host + "\n", false},
      {"live process of another program", std::to_string(getpid()) + "\nTavik\n" + host + "\n", false},
      {"init", "1\nTavik\n" + host + "\n", false},
      {"another host", tavik + "\nTavik\nsomewhere-else\n", false},
      {"garbage", "not a lock file", false},
      {"empty", "", false},
      {"negative pid", "-1\nTavik\n" + host + "\n", false},
  };
  const auto lock = runtime / "other.lock";
  for (const auto& c : cases) {
    WriteLock(lock, c.text);
    EXPECT_EQ(TavikIsAlive(QString::fromStdString(lock.string())), c.alive) << c.what;
  }
  // A lock file that does not exist counts as not alive.
  EXPECT_FALSE(TavikIsAlive(QString::fromStdString((runtime / "none.lock").string())));
}

// ---- the window

struct Window {
  // Read through tavikAlive, so a test can pretend that Tavik has ended.
  std::atomic<bool> alive{true};
  std::unique_ptr<CreditsDialog> dialog;
  explicit Window(std::vector<std::string> script = {}, ErrorSink error = {}) {
    CreditsOptions o;
    // The lambda captures this. dialog is declared after alive, so it is destroyed first and never
    // calls the callback on a freed flag.
    o.tavikAlive = [this] { return alive.load(); };
    o.script = std::move(script);
    o.error = std::move(error);
    dialog = std::make_unique<CreditsDialog>(std::move(o));
    dialog->show();
  }
};

// QTest::qWait runs the event loop, so the dialog's timers and frames advance while polling every
// 5 ms; done() is checked once more after the deadline.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    if (done()) return true;
    QTest::qWait(5);
  }
  return done();
}

// Cuts the scroll area out of the full background picture.
QImage AreaOf(const QImage& background) { return background.copy(kAreaLeft, kAreaTop, kAreaWidth, kAreaHeight); }

TEST(CreditsWindow, BorderlessAndTheFramesScrollOverTheBackground) {
  Window w;
  CreditsDialog& d = *w.dialog;
  EXPECT_TRUE(d.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(d.size(), QSize(640, 480));
  ASSERT_NE(d.animator(), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return d.animator()->frameCount() >= 3; }, 5000));
  ASSERT_TRUE(WaitUntil([&] { return !d.shownFrame().isNull(); }, 2000));
  // The first frames show the picture alone (the opening space).
  EXPECT_EQ(d.shownFrame().convertToFormat(QImage::Format_RGB32), AreaOf(BackgroundPicture()));
  EXPECT_EQ(d.creditsImage().height(), MeasureScript(BuiltInScript(), LineHeights(), {}));
  const QImage shot = d.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shot.pixel(5, 5), BackgroundPicture().pixel(5, 5));
}

TEST(CreditsWindow, EnterAndEscapeCloseAClickDoesNotAndTheThreadHasEnded) {
  // A new window is made for each key, so each key closes a window that is still running.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    Window w;
    CreditsDialog& d = *w.dialog;
    ASSERT_TRUE(WaitUntil([&] { return d.animator()->frameCount() >= 1; }, 5000));
    QTest::mouseClick(&d, Qt::LeftButton, {}, QPoint(300, 200));
    QTest::qWait(20);
    EXPECT_TRUE(d.isVisible()) << "a click closes nothing";
    EXPECT_TRUE(d.animator()->running());
    QTest::keyClick(&d, key);
    EXPECT_FALSE(d.isVisible()) << key;
    EXPECT_EQ(d.result(), QDialog::Accepted) << key;
    EXPECT_FALSE(d.animator()->running()) << key;
    // The frame count must stay the same over 80 ms after closing, which shows the animation
    // thread has stopped.
    const long frames = d.animator()->frameCount();
    QTest::qWait(80);
    EXPECT_EQ(d.animator()->frameCount(), frames);
  }
}

TEST(CreditsWindow, ClosesSoonAfterTavikIsGone) {
  Window w;
  CreditsDialog& d = *w.dialog;
  QTest::qWait(300);
  EXPECT_TRUE(d.isVisible());
  w.alive = false;
  QElapsedTimer t;
  t.start();
  // It looks every 128 ms; the bound is generous so a loaded machine does
  // not fail the test, the point is that it closes by itself.
  ASSERT_TRUE(WaitUntil([&] { return !d.isVisible(); }, 10000)) << t.elapsed() << " ms";
  EXPECT_FALSE(d.animator()->running());
}

TEST(CreditsWindow, AMissingPictureIsReportedBeforeTheThreadStarts) {
  QStringList titles, texts;
  // The dialog constructor shows modal boxes before returning, so a timer polling every 10 ms
  // records and accepts each box while the Window is built.
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    titles << box->windowTitle();
    texts << box->text();
    box->accept();
  });
  answer.start();
  Window w({"S:10", "B:no_such_picture", "00:00:after"});
  answer.stop();
  CreditsDialog& d = *w.dialog;
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Tavik Err"), QStringLiteral("Tavik Err")}));
  EXPECT_EQ(texts, (QStringList{QStringLiteral("BMP missing no_such_picture"),
                                QStringLiteral("BMP Error : no_such_picture")}));
  // Without a credits picture the animator still runs and shows the background alone.
  EXPECT_TRUE(d.creditsImage().isNull());
  ASSERT_NE(d.animator(), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return d.animator()->frameCount() >= 2 && !d.shownFrame().isNull(); }, 5000));
  EXPECT_EQ(d.shownFrame().convertToFormat(QImage::Format_RGB32), AreaOf(BackgroundPicture()));
}

// ---- the program

class RollenProcess : public ::testing::Test {
 protected:
  // Each run gets the temporary runtime directory, offscreen rendering and the same directory as
  // its working directory.
  void Start(QProcess& p, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime_.str()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(runtime_.str()));
    p.start(QStringLiteral(TAVIK_BINARY_DIR "/bin/rollen"), args);
    ASSERT_TRUE(p.waitForStarted(5000));
  }
  test::TempDir runtime_;
};

// Only a single argument that is exactly "zulbg" runs the credits. Other case, extra words,
// trailing spaces and even Qt's -platform option all end with exit code 1.
TEST_F(RollenProcess, AnythingButZulbgEndsAtOnce) {
  const QStringList cases[] = {{}, {QStringLiteral("ZULBG")}, {QStringLiteral("zulbg"), QStringLiteral("x")},
                               {QStringLiteral("zulbg x")}, {QStringLiteral("zulbg ")},
                               {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("zulbg")}};
  for (const QStringList& args : cases) {
    QProcess p;
    Start(p, args);
    ASSERT_TRUE(p.waitForFinished(5000)) << args.join(' ').toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1) << args.join(' ').toStdString();
  }
}

TEST_F(RollenProcess, RunsWhileTavikLivesAndEndsSoonAfter) {
  {
    // No Tavik at all: the window closes at the first check.
    QProcess p;
    // The runtime directory holds no lock yet, so the first liveness check fails and the program
    // exits with code 0.
    Start(p, {QStringLiteral("zulbg")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
  }
  LockHolder tavik(runtime_.str());
  ASSERT_TRUE(tavik.locked());
  QProcess p;
  Start(p, {QStringLiteral("zulbg")});
  // Long enough for the window, the thread and the music to be up.
  EXPECT_FALSE(p.waitForFinished(3000)) << "ended while Tavik runs";
  tavik.Kill();
  QElapsedTimer t;
  t.start();
  // After the holder is killed, the lock is stale and the program must end normally with code 0.
  ASSERT_TRUE(p.waitForFinished(10000)) << t.elapsed() << " ms";
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
}

}  // namespace
}  // namespace tavik::credits
