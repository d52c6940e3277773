// What a web view shows, as far as calls from its pages are concerned: the
// document it last committed (its URL and a number that changes at each
// commit) and whether that document is on its way out. The engine names the
// target of a load as the view's URI as soon as the load starts, while the
// old document still runs and may still call; calls and answers are judged
// by this record instead. Pure, so that its rules are tested directly.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tevani::platform {

// The document a call came from, as the shell saw it when the call arrived.
struct DocumentStamp {
  std::uint64_t document = 0;  // 0: no document has been committed yet
  bool leaving = false;        // a load that would replace it had started
};

class DocumentState {
 public:
  // What to do with an answer for a document now.
  enum class Delivery {
    now,   // the document is shown and staying
    hold,  // the document is shown, but a load may replace it any moment
    drop,  // another document is shown
  };

  // A main-frame load started: the shown document is leaving.
  void load_started() { leaving_ = true; }
  // A new document replaced the old one; `number` must never have been used
  // by any view. The answers held for the old document are dropped.
  void committed(std::uint64_t number, std::string url);
  // The load ended: finished, failed, or turned into a download. A load that
  // never committed leaves the old document in place, no longer leaving; the
  // answers held for it are handed back for delivery.
  std::vector<std::string> load_ended();
  // The view's URI changed, with the engine loading or not. It names the
  // document (history.pushState, a fragment) only while no load is in
  // progress: the engine names a load's target as soon as it decides to load
  // it, before it reports the load as started.
  void url_changed(std::string url, bool loading);

  DocumentStamp stamp() const { return {document_, leaving_}; }
  const std::string& url() const { return url_; }

  Delivery delivery(std::uint64_t document) const;
  // Keeps an answer until the load in progress ends or commits.
  void hold(std::uint64_t document, std::string script);

 private:
  std::uint64_t document_ = 0;
  bool leaving_ = false;
  std::string url_;
  std::vector<std::pair<std::uint64_t, std::string>> held_;
};

}  // namespace tevani::platform
