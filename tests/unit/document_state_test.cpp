/*
 * Checks the state kept for a web view's main frame: which document is shown, whether it is being
 * left, its URL, and what happens to answers meant for it. A load start marks the document as
 * leaving, and either a commit or the end of the load clears that mark. Answers carry the number
 * of the document that asked; during a load they are held, then handed back by load_ended if the
 * document stayed or discarded by a commit.
 */
#include "platform/document_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tevani::platform {
namespace {

using Delivery = DocumentState::Delivery;

// One step of what the engine reports about a web view's main frame.
struct Step {
  enum Kind { start, commit, end, url, url_loading } kind;
  // The url steps pass 0 here merely to reach the next field; the loop below reads the number for
  // commits alone.
  std::uint64_t number = 0;  // commit: the new document's number
  std::string url_text{};    // commit, url: a URI while the engine is idle or loading
};

struct Expected {
  std::uint64_t document;
  bool leaving;
  std::string url;
};

TEST(DocumentState, FollowsCommitsAndLoadsThatNeverCommit) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Expected expected;
  };
  const Case cases[] = {
      {"nothing committed yet", {}, {0, false, ""}},
      {"first page",
       {{Step::start}, {Step::commit, 1, "http://a/"}, {Step::end}},
       {1, false, "http://a/"}},
      {"a load under way leaves the old document in place, leaving",
       {{Step::start}, {Step::commit, 1, "http://a/"}, {Step::end}, {Step::start}},
       {1, true, "http://a/"}},
      // The engine names the target before it reports the load as started.
      {"the view's URI names a load's target: not taken",
       {{Step::start},
        {Step::commit, 1, "http://a/"},
        {Step::end},
        {Step::url_loading, 0, "http://b/"}},
       {1, false, "http://a/"}},
      {"nor once the load is reported",
       {{Step::start},
        {Step::commit, 1, "http://a/"},
        {Step::end},
        {Step::start},
        {Step::url, 0, "http://b/"}},
       {1, true, "http://a/"}},
      {"a load that fails or turns into a download keeps the document, no longer leaving",
       {{Step::start}, {Step::commit, 1, "http://a/"}, {Step::end}, {Step::start}, {Step::end}},
       {1, false, "http://a/"}},
      {"a commit replaces it",
       {{Step::start},
        {Step::commit, 1, "http://a/"},
        {Step::end},
        {Step::start},
        {Step::commit, 7, "http://b/"}},
       {7, false, "http://b/"}},
      {"pushState while the document stays",
       {{Step::start}, {Step::commit, 1, "http://a/"}, {Step::end}, {Step::url, 0, "http://a/x"}},
       {1, false, "http://a/x"}},
      {"pushState while the page still loads is read again at the end of the load",
       {{Step::start},
        {Step::commit, 1, "http://a/"},
        {Step::url_loading, 0, "http://a/x"},
        {Step::end},
        {Step::url, 0, "http://a/x"}},
       {1, false, "http://a/x"}},
      {"a URI before any commit is no document's", {{Step::url, 0, "http://a/"}}, {0, false, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state per row, since document numbers and held answers would otherwise carry over.
    DocumentState state;
    for (const auto& step : c.steps) {
      switch (step.kind) {
        case Step::start:
          state.load_started();
          break;
        case Step::commit:
          state.committed(step.number, step.url_text);
          break;
        case Step::end:
          // The returned answers are ignored because these rows hold none.
          state.load_ended();
          break;
        case Step::url:
          // The second argument tells whether the engine is loading at the moment of the report.
          state.url_changed(step.url_text, false);
          break;
        case Step::url_loading:
          state.url_changed(step.url_text, true);
          break;
      }
    }
    EXPECT_EQ(state.stamp().document, c.expected.document);
    EXPECT_EQ(state.stamp().leaving, c.expected.leaving);
    EXPECT_EQ(state.url(), c.expected.url);
  }
}

TEST(DocumentState, AnswersGoOnlyToTheDocumentThatAsked) {
  DocumentState state;
  EXPECT_EQ(state.delivery(0), Delivery::drop);  // before any document
  // No load_started comes first: a commit alone is enough to install a document.
  state.committed(3, "http://a/");
  EXPECT_EQ(state.delivery(3), Delivery::now);
  EXPECT_EQ(state.delivery(2), Delivery::drop);
  // Numbers are compared for equality, not order, so a higher number is dropped just like a lower
  // one.
  EXPECT_EQ(state.delivery(4), Delivery::drop);
  state.load_started();
  EXPECT_EQ(state.delivery(3), Delivery::hold);
  // A number that does not match is dropped even during a load; holding is only for the current
  // document.
  EXPECT_EQ(state.delivery(2), Delivery::drop);
}

TEST(DocumentState, HeldAnswersReachTheDocumentThatStaysAndNeverTheNextOne) {
  {
    DocumentState state;
    state.committed(3, "http://a/");
    state.load_started();
    state.hold(3, "first");
    // hold checks the number itself, so this answer is missing from the list below, while the
    // other two keep their order.
    state.hold(2, "of an older document");
    state.hold(3, "second");
    EXPECT_EQ(state.load_ended(), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(state.load_ended().empty());  // handed back once
  }
  {
    DocumentState state;
    state.committed(3, "http://a/");
    state.load_started();
    state.hold(3, "for the old page");
    // The commit throws away what was held for document 3, so the end of the load has nothing to
    // give to document 4.
    state.committed(4, "http://b/");
    EXPECT_TRUE(state.load_ended().empty());
  }
  {
    // Nothing is held while no load is under way: such an answer goes at once.
    DocumentState state;
    state.committed(3, "http://a/");
    // Ignored without an error, so a caller must ask delivery first and send the answer itself
    // when told "now".
    state.hold(3, "x");
    state.load_started();
    EXPECT_TRUE(state.load_ended().empty());
  }
}

}  // namespace
}  // namespace tevani::platform
