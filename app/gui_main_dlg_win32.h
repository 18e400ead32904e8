// The main window of the Windows program: a modal dialog (template 102) whose
// height grows in three layouts (compact, log, full). It takes targets by
// drag and drop and from the command line, reads the password, starts and
// stops jobs on the worker thread, shows their progress and run log, and
// saves the settings and the text table when it is destroyed.
//
// Threads: every handler runs on the window's thread. The worker reports
// through IJobOwner: log lines are sent to the window (WM_JOB_LOG, the worker
// waits until the line is in the log), the end of a job is posted
// (WM_JOB_FINISHED). Closing asks the worker to quit and keeps the window
// alive and in sight, in a stopping state that handles those messages, until
// the worker thread has ended; only then is the window destroyed, so no
// report ever reaches a dead window.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/gui_controls_win32.h"
#include "app/gui_window_win32.h"
#include "jobs/job_owner.h"
#include "jobs/run_log.h"
#include "jobs/worker.h"
#include "platform/sync.h"
#include "settings/password_check.h"
#include "settings/settings.h"

constexpr UINT WM_JOB_FINISHED = WM_APP + 1;  // posted: wParam 1 completed, 0 stopped
constexpr UINT WM_JOB_LOG = WM_APP + 2;       // sent: wParam the line, lParam its kind
constexpr UINT WM_KEY_DERIVED = WM_APP + 3;   // posted: the password check's key is known

enum LayoutMode : int { CompactLayout = 1, LogLayout = 2, FullLayout = 3 };

class CMainDlg : public CDialog, public IJobOwner {
 public:
  static constexpr UINT_PTR ProgressTimer = 501;
  static constexpr UINT_PTR AutoExitTimer = 502;
  static constexpr UINT_PTR CloseTimer = 503;   // polls the worker's end while closing
  static constexpr int kIdleQuitWaitMs = 5000;  // an idle worker's end, awaited without the stopping state
  static constexpr int kExitCommand = 57665;    // the context menu's exit entry

  // commandLine: the command line without the program's own name.
  explicit CMainDlg(const std::string& commandLine);
  ~CMainDlg() override;

  // Resizes the window to the layout. Controls below its edge are hidden, so
  // they take no focus and are no tab stops; when the focus was on one, it
  // moves to the first password box.
  void SetLayoutMode(int mode);
  void ShowPasswordBoxes();
  void SetConfirm(bool on);
  void SetPasswordMask(bool on);

  // IJobOwner: called on the worker thread (and for the target lines on the
  // window's own thread).
  void LogLine(const std::string& line, LogKind kind) override;
  void SetStatusText(const std::string& text) override;
  void JobFinished(bool completed) override;

  Settings settings;

 protected:
  BOOL OnInitDialog() override;
  void OnCommand(int id, int code, HWND control) override;
  void OnTimer(UINT_PTR id) override;
  void OnContextMenu(HWND window, int x, int y) override;
  void OnDropFiles(HDROP drop) override;
  bool OnPaint() override;
  HCURSOR OnQueryDragIcon() override;
  void OnDestroy() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

 private:
  // Start-up pieces.
  void ComputePaths();
  void ComputeVersionString();
  void CreateProgressMeter();
  void RunLanguageChooser();
  void BuildContextMenu();
  void SetTextsAndFonts();
  void ApplyCommandLine();
  // An error line for a command-line word or dropped path that was refused;
  // shown is what the line names (never the password itself).
  void LogRefusedWord(WordFault fault, const std::string& shown);
  void OpenSettingsSheet();

  // Password entry and jobs.
  void StartOrStop();
  // A stop: heard at once, the stop button off until the job has ended.
  void StopJob();
  // A Yes/No question over the window, No the default; true for Yes.
  bool AskYesNo(const std::string& text);
  void StartJob(int mode, const std::string& password, std::shared_ptr<const PasswordKey> key = nullptr);
  bool CheckPasswordDigest(const std::string& password);
  // The check against the password verifier: its Argon2id run goes to a
  // thread of its own (the window keeps answering, a log line says so), and
  // the question is asked once its key is known (OnKeyDerived).
  void BeginPasswordKey(int mode, const std::string& password);
  void OnKeyDerived();
  void FinishPasswordCheck(int mode, const std::string& password, std::shared_ptr<const PasswordKey> key);
  bool Deriving() const { return keyTask_ != nullptr; }
  void OnProgressTimer(UINT_PTR id);
  void OnJobFinished(bool completed);
  void OnJobLog(const char* text, LogKind kind);
  void ShowLogLine();

  // The run log (window thread only).
  void AddLogLine(const std::string& text, LogKind kind);
  void LogMessage(const std::string& text) { AddLogLine(text, Message); }

  void AddDroppedTarget(const std::string& path);
  // The focus into the first password box that shows (the first control in
  // sight that takes it while a job hides the boxes).
  void FocusFirstBox();
  void SetIdleTitle();
  void SetSelectModeTitle();
  void CloseProgram();
  // Closing during a job: the window stays visible with its controls off and
  // says what it waits for until the worker has ended.
  void ShowStopping();
  void OnEndSession();
  void SaveAll();  // the settings, then the text table; once

  std::string commandLine_;
  DWORD windowThread_ = 0;

  HICON icon_ = nullptr;
  HICON smallIcon_ = nullptr;
  HFONT dialogFont_ = nullptr;
  HFONT passwordFont_ = nullptr;
  HMENU contextMenu_ = nullptr;

  // programPath_ is read whole, however long, so that the program file is
  // always told among targets; a path that does not fit MAX_PATH leaves the
  // program without a folder of its own (no default target, no language
  // files) and without a path to give the shell (programPathFault_).
  std::string programPath_, programFolder_, programName_;
  const char* programPathFault_ = nullptr;  // text key of why programPath_ is no usable path
  std::string systemDrive_, systemFolder_, windowsFolder_;
  std::string versionString_;
  std::string chosenLanguageFile_;

  RECT recordedClient_ = {};
  RECT recordedWindow_ = {};

  int layout_ = CompactLayout;
  int32_t jobMode_ = Cryption;
  bool autoStart_ = false;
  bool autoStartPending_ = false;  // the automatic start has not been handled yet
  bool errorSeen_ = false;
  bool closing_ = false;
  bool saved_ = false;
  bool sheetOpen_ = false;  // the settings sheet runs over the window

  CBalloonEdit singleBox_, upperBox_, confirmBox_;
  CLogListBox logBox_;
  CProgressMeter meter_;
  CRunLog runLog_;
  // A password check whose key is being derived: its job's mode and password,
  // and what its thread fills in (shared with the thread).
  struct KeyTask {
    int mode = Cryption;
    std::string password;
    std::shared_ptr<PasswordKey> key = std::make_shared<PasswordKey>();
    std::atomic<bool> done{false};
  };
  std::shared_ptr<KeyTask> keyTask_;
  platform::Thread keyThread_;
  // Declared last: destroyed first, while everything it reports to still exists.
  CWorkerThread worker_;
};
