// SPDX-License-Identifier: GPL-3.0-or-later
// The pages of the options dialog: five settings pages (DVD, Audio CD, MP3,
// OGG, WAV) and the About page.
//
// A settings page never touches g_settings while the user works: 128 ms
// after it is made it fills its controls from the settings (LoadControls),
// and it writes them back only when the dialog sends it MSG_COMMIT. A page
// whose controls were never filled writes nothing, so an early OK keeps its
// settings as they were.
#pragma once

#include <QTimer>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "ui/controls/page_tab_control.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QSlider;

namespace tavik {

// The open settings pages by slot (0 DVD, 1 CD, 2 MP3, 3 OGG, 4 WAV, 5 FLAC,
// 6 OPUS); a page enters itself when made and leaves when destroyed.
inline constexpr int kSettingsPageCount = 7;
extern std::array<WindowHandle, kSettingsPageCount> g_pageWindows;

class SettingsPage : public TabPage, public Window {
  Q_OBJECT
 public:
  static constexpr int kFillDelayMs = 128;

  ~SettingsPage() override;
  // MSG_COMMIT: copies the controls into g_settings (once they were filled).
  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override;
  bool filled() const { return filled_; }
  int slot() const { return slot_; }

 protected:
  SettingsPage(int slot, QWidget* parent);
  // Called at the end of the derived constructor: enters the slot and
  // starts the fill timer.
  void Register();
  virtual void LoadControls() = 0;
  virtual void Commit() = 0;

  // Controls named by their number ("combo1112", "slider1114", ...).
  QComboBox* MakeCombo(int id, const QStringList& items);
  QSlider* MakeSlider(int id, int min, int max, bool ticks);
  QCheckBox* MakeCheck(int id, const QString& text);
  // Stores the combo's row into `index` when it has one.
  static void StoreIndex(const QComboBox* combo, uint8_t& index);

 private:
  int slot_;
  bool filled_ = false;
  QTimer fillTimer_;
};

class DvdPage : public SettingsPage {
  Q_OBJECT
 public:
  explicit DvdPage(QWidget* parent = nullptr);
  static QStringList StreamItems();

 protected:
  void LoadControls() override;
  void Commit() override;

 private:
  QLineEdit* preview_;
  QComboBox* stream_;
  QSlider* normal_;
  QSlider* inverse_;
  QSlider* center_;
  QSlider* rear_;
  QSlider* lfe_;
  QCheckBox* centerOn_;
  QCheckBox* rearOn_;
  QCheckBox* lfeOn_;
  QComboBox* outputRate_;
  QCheckBox* keepAll_;
  void AddOutputControls(QVBoxLayout* layout);
};

class CdPage : public SettingsPage {
  Q_OBJECT
 public:
  explicit CdPage(QWidget* parent = nullptr);

 protected:
  void LoadControls() override;
  void Commit() override;

 private:
  QComboBox* access_;
  QComboBox* jitter_;
  QLineEdit* offset_;
  QCheckBox* testAndCopy_;
  QCheckBox* writeLog_;
  QCheckBox* writeCue_;
  QCheckBox* singleFile_;
  QComboBox* existing_;  // what a job does with files already holding its names
  QCheckBox* replayGain_;  // "check2405": loudness tags after each job (CD and DVD)
  QLineEdit* namePattern_;  // the pattern files are named by; empty: "Track 01"
  QCheckBox* lookup_;    // look a chosen CD up online
  QCheckBox* coverFile_;  // "check2406": the cover picture also beside the files (CD and DVD)
  QCheckBox* accurateRip_;  // "check1306": the AccurateRip check after a CD job
  QComboBox* encoders_;  // tracks encoded at once: "Automatic", 1..8 (index = setting)
};

class Mp3Page : public SettingsPage {
  Q_OBJECT
 public:
  explicit Mp3Page(QWidget* parent = nullptr);
  static QStringList BitrateItems();
  static QStringList PresetItems();

 protected:
  void LoadControls() override;
  void Commit() override;

 private:
  QComboBox* rate_;
  QComboBox* channels_;
  QComboBox* bitrate_;
  QComboBox* quality_;
  QComboBox* vbrMax_;
  QCheckBox* vbrOn_;
  QCheckBox* nonlinear_;
  QSlider* vbrQuality_;
};

class OggPage : public SettingsPage {
  Q_OBJECT
 public:
  explicit OggPage(QWidget* parent = nullptr);
  static QStringList BitrateItems();
  // "%dkbps" with the approximate rate of a quality step (0 outside 0..20).
  static QString RateLabel(int step);
  // Empty when the encoder accepts the page's current choice for CD tracks,
  // else why not.
  QString Problem() const { return problem_; }

 signals:
  void problemChanged(const QString& problem);

 protected:
  void LoadControls() override;
  void Commit() override;

 private:
  void UpdateLimits();

  QCheckBox* bbrOn_;
  QComboBox* nominal_;
  QComboBox* min_;
  QComboBox* max_;
  QCheckBox* vbrOn_;
  QSlider* vbrQuality_;
  QLabel* rateLabel_;
  QComboBox* rate_;
  QComboBox* channels_;
  QComboBox* cbr_;
  QLabel* warning_;
  QString problem_;
};

class WavPage : public SettingsPage {
  Q_OBJECT
 public:
  explicit WavPage(QWidget* parent = nullptr);

 protected:
  void LoadControls() override;
  void Commit() override;

 private:
  QComboBox* rate_;
  QComboBox* channels_;
  QComboBox* bits_;
};

// Four buttons; registers no slot and commits nothing.
class AboutPage : public TabPage {
  Q_OBJECT
 public:
  static constexpr const char* kFeedbackAddress = "https://tavik.example.org/feedback/";
  static constexpr const char* kDownloadAddress = "https://tavik.example.org/download/";
  static constexpr const char* kCreditsArgument = "zulbg";

  // How the page opens addresses and files and starts the credits program;
  // tests replace them. Defaults: OpenUrl and StartDetached.
  using UrlOpener = std::function<int(const std::string& address)>;
  using ProgramStarter = std::function<bool(const std::string& program, const std::vector<std::string>& args)>;
  static void SetUrlOpener(UrlOpener opener);
  static void SetProgramStarter(ProgramStarter starter);

  explicit AboutPage(QWidget* parent = nullptr);

  // The credits program: "rollen" next to the running program.
  static std::string CreditsProgram();
  // file:// address of the prepared mail, g_appFolder + "/misc/toa.eml".
  static std::string MailTemplateAddress();

 private:
  void TellFriend();
  void Feedback();
  void FreeGifts();
  void Credits();
};

}  // namespace tavik
