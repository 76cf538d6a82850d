#pragma once
// The product update as UpdateApp runs it. At a start (install type -1) only local work: an
// interrupted switch is finished or undone, a version that failed its trial is rolled back, a
// staged version is switched to; then the feed is checked and a newer version staged on a thread
// of its own. A page may ask for a staged version at once: the switch then runs after the shell's
// end. The repair (install type 0) runs on the caller's thread.
//
// The feed: "Feed" answers the newest manifest, with its signature at the same address with
// ".sig" appended; the manifest of one version V lies beside it in the folder V
// (http://host/a/manifest.json -> http://host/a/V/manifest.json).
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "UpdateSwitch.h"

namespace loomhost {

struct TUpdateSettings {
  std::string Feed;
  std::string PublicKey;  // raw Ed25519 key; empty: nothing is taken
  std::string ProductCode;
  std::string InstalledVersion;
  int ReadyLimitSeconds = 120;
  // The check waits for the first page-ready, at most this long, so that it never competes with
  // the start for the processor.
  int CheckDelaySeconds = 10;
};

// The address of version `version`'s manifest for a feed address.
std::string VersionManifestUrl(const std::string& feed, const std::string& version);
// A package address of a manifest read from `base`: full ("http://..."), from the host's root
// ("/...") or beside the manifest.
std::string ResolveUrl(const std::string& base, const std::string& address);

class TUpdater {
public:
  // `programDir` with its trailing separator.
  TUpdater(std::string programDir, std::function<void(const std::string&)> log,
           std::function<std::time_t()> clock = [] { return std::time(nullptr); });
  ~TUpdater();
  TUpdater(const TUpdater&) = delete;
  TUpdater& operator=(const TUpdater&) = delete;

  // Restart: the program folder holds another version now; the caller starts it in place of this
  // process. Otherwise the background check runs when a feed is set.
  TStartOutcome Start(const TUpdateSettings& settings);
  // The staged version a page may switch to at once; empty when there is none.
  std::string StagedVersion(const TUpdateSettings& settings) const;
  // A page takes the staged version: the background check stops before the answer, so that
  // nothing it does takes the answer back before the switch. Empty when nothing is staged (the
  // check then goes on).
  std::string TakeStaged(const TUpdateSettings& settings);
  // The switch a page asked for, once the shell has ended: the background check stopped, then the
  // switch as at a start (same journal, user's files and trial). Restart when the program folder
  // holds another version now.
  TStartOutcome SwitchNow(const TUpdateSettings& settings);
  // True when the installed version's files are all as signed afterwards.
  bool Repair(const TUpdateSettings& settings);
  // A page of this version reached page-ready.
  void PageReady();
  // Stops the background check and waits for it (a download stops within half a second, a
  // request within its time-out).
  void Stop();
  bool Running() const;

  // JSON text for the page: {"installed", "state", "version", "message", "last": {...}}; state is
  // "idle", "checking", "current", "downloading", "staged", "refused", "failed" or "trial".
  std::string Status() const;

private:
  TUpdateJob Job() const;
  TStartOutcome SwitchStaged(const TUpdateSettings& settings);
  TManifestPolicy Policy(const TUpdateSettings& settings, bool sameVersion) const;
  // The manifest and its signature from `url`; false (logged) when either could not be had.
  bool FetchManifest(const TUpdateJob& job, const std::string& url, std::string& text, std::string& signature);
  void Check(TUpdateSettings settings);
  // Keeps the newest verified version and its expiry: no lower version is taken before then.
  void NoteNewest(const TUpdateJob& job, const TUpdateManifest& manifest);
  // For a program folder without its own signed list: the installed version's, from the feed.
  void FetchInstalledList(const TUpdateJob& job, const TUpdateSettings& settings);
  void SetStatus(const std::string& state, const std::string& version = "", const std::string& message = "");

  std::string FProgramDir;
  std::function<void(const std::string&)> FLog;
  std::function<std::time_t()> FClock;
  std::thread FThread;
  std::atomic<bool> FStopping{false};
  std::atomic<bool> FTrialDone{false};
  mutable std::mutex FLock;
  std::condition_variable FWake;  // page-ready or a stop, for the waiting check
  bool FPageReady = false;
  std::string FInstalled, FState = "idle", FVersion, FMessage;
};

}  // namespace loomhost
