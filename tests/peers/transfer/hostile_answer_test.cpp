// Answers that break their own framing, on both engines, segmented and on the single
// connection's resumed range request: a body past its Content-Range (a larger Content-Length,
// or one ended only by the connection's close), a Content-Length against the Content-Range, a
// body short of its range, and bytes after a correct answer on a kept connection. Only bytes
// inside the asked and granted range may reach the file, a broken answer's connection is never
// used again, and a download that fails says what the server did.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>

#include "environment_override.h"
#include "http_transfer.h"
#include "read_all.h"
#include "relay_transfer_driver.h"
#include "scripted_server.h"
#include "temp_folder.h"
#include "tuning.h"
#include "range_server.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t MIB = 1 << 20;
constexpr std::int64_t EXCESS = 256 * 1024;  // what a hostile answer sends past its range
constexpr std::int64_t SHORT_BY = 1000;      // what a short answer leaves out of its range
constexpr std::int64_t PLAIN_CUT = 3 * MIB;  // where the single connection's first answer breaks

enum class Engine { THUNDER, RELAY };
// SEGMENTED: two range connections from the first answer on. PLAIN: one connection whose first
// answer breaks off, so that its retry is a resumed range request.
enum class Path { SEGMENTED, PLAIN };

struct Ended {
  bool complete = false;
  std::string reason;
  std::string saved;
};

class CThunderSettings {
 public:
  explicit CThunderSettings(Path path) {
    test_support::SetEnvironment("NUVO_XLDL_CONNECTIONS", path == Path::SEGMENTED ? "2" : "1");
    test_support::SetEnvironment("NUVO_XLDL_SPLIT_BELOW_MBPS", "0");
    xldl::GetTuning().backoffFirstMs = 10;
    xldl::GetTuning().backoffMaxMs = 20;
  }
  ~CThunderSettings() {
    test_support::UnsetEnvironment("NUVO_XLDL_CONNECTIONS");
    test_support::UnsetEnvironment("NUVO_XLDL_SPLIT_BELOW_MBPS");
    xldl::GetTuning().backoffFirstMs = 250;
    xldl::GetTuning().backoffMaxMs = 2000;
  }
};

class CQuietObserver final : public xldl::ITransferObserver {
 public:
  const std::atomic<bool>& StopFlag() const override { return stop; }
  void OnStarted(std::int64_t, std::int64_t) override {}
  void OnProgress(std::int64_t) override {}

 private:
  std::atomic<bool> stop{false};
};

Ended Download(Engine engine, Path path, const std::string& url) {
  test_support::CTempFolder folder("hostile-answer-");
  const fs::path target = folder / "game.bin";
  Ended ended;
  if (engine == Engine::THUNDER) {
    const CThunderSettings settings(path);
    xldl::TransferRequest request;
    request.link = request.address = url;
    request.savePath = target.string();
    request.retryLimit = 3;
    CQuietObserver observer;
    const xldl::TransferResult result = xldl::RunTransfer(request, observer);
    ended.complete = result.outcome == xldl::TransferOutcome::COMPLETE;
    ended.reason = result.reason;
  } else {
    TransferSettings settings = SplitAtOnce(path == Path::SEGMENTED ? 2 : 1);
    settings.http.retryLimit = 3;
    CRelayRun run(url, target, settings);
    const RelayRunResult result = run.Await();
    ended.complete = result.event == RELAY_EVENT_COMPLETE;
    ended.reason = result.failReason;
  }
  if (fs::exists(target)) ended.saved = test_support::ReadAll(target);
  return ended;
}

// The range a hostile answer declares: what was asked, or for an open request ("first-") a
// part of the rest, so that a body past it still ends inside the file.
struct Grant {
  std::int64_t first;
  std::int64_t last;
};

Grant GrantOf(const ScriptedFile& file, const ScriptedRequest& request) {
  const std::int64_t first = *request.first;
  if (request.last) return {first, file.LastOf(request)};
  return {first, std::min(first + MIB - 1, file.LastOf(request))};
}

std::string Bytes(const ScriptedFile& file, std::int64_t first, std::int64_t count) {
  return file.content.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
}

// What the range's bytes are followed by: zeros up to EXCESS, never past the file's end.
std::string Excess(const ScriptedFile& file, const Grant& grant) {
  const auto rest = static_cast<std::int64_t>(file.content.size()) - 1 - grant.last;
  return std::string(static_cast<std::size_t>(std::min(EXCESS, rest)), '\0');
}

// The hostile answers; each is the exact bytes sent.
ScriptedReply LengthPastTheRange(const ScriptedFile& file, const ScriptedRequest& request) {
  const Grant grant = GrantOf(file, request);
  const std::string excess = Excess(file, grant);
  const std::int64_t size = grant.last - grant.first + 1;
  return {file.PartialHead(grant.first, grant.last, size + static_cast<std::int64_t>(excess.size())) +
              Bytes(file, grant.first, size) + excess,
          false};
}

ScriptedReply BodyPastTheRangeUntilClose(const ScriptedFile& file, const ScriptedRequest& request) {
  const Grant grant = GrantOf(file, request);
  const std::int64_t size = grant.last - grant.first + 1;
  return {file.PartialHead(grant.first, grant.last, -1, "Connection: close\r\n") +
              Bytes(file, grant.first, size) + Excess(file, grant),
          true};
}

ScriptedReply LengthShortOfTheRange(const ScriptedFile& file, const ScriptedRequest& request) {
  const Grant grant = GrantOf(file, request);
  const std::int64_t sent = std::max<std::int64_t>(grant.last - grant.first + 1 - SHORT_BY, 0);
  return {file.PartialHead(grant.first, grant.last, sent) + Bytes(file, grant.first, sent), false};
}

// Complete as far as its framing goes, so curl would keep its connection.
ScriptedReply EmptyBodyForARange(const ScriptedFile& file, const ScriptedRequest& request) {
  const Grant grant = GrantOf(file, request);
  return {file.PartialHead(grant.first, grant.last, 0), false};
}

ScriptedReply BodyShortOfTheRangeUntilClose(const ScriptedFile& file, const ScriptedRequest& request) {
  const Grant grant = GrantOf(file, request);
  const std::int64_t sent = std::max<std::int64_t>(grant.last - grant.first + 1 - SHORT_BY, 0);
  return {file.PartialHead(grant.first, grant.last, -1, "Connection: close\r\n") +
              Bytes(file, grant.first, sent),
          true};
}

// Bytes a server sent after its last answer on this connection, which reach curl only with
// the next request (sent here once that request is in, so that curl has kept the connection).
ScriptedReply AfterALeftover(const ScriptedFile& file, const ScriptedRequest& request) {
  using namespace std::string_literals;
  return {"\0\0\0\0leftover\r\n"s + file.Partial(request).bytes, false};
}

using Hostile = std::function<ScriptedReply(const ScriptedFile&, const ScriptedRequest&)>;

enum class Which {
  FIRST_RANGE,        // the first range request only
  EVERY_RANGE,        // every one
  FIRST_KEPT,         // the first request that came on a kept connection
};

struct HostileCase {
  const char* name;
  Path path;
  Hostile hostile;
  Which which;
  // Empty: the download completes byte-exact. Otherwise the failure text after "host:port ".
  const char* reason;
  // The Thunder SDK's text where it had one for this already.
  const char* thunderReason = nullptr;
};

void PrintTo(const HostileCase& param, std::ostream* out) { *out << param.name; }

class HostileAnswer
    : public ::testing::TestWithParam<std::tuple<HostileCase, Engine>> {};

TEST_P(HostileAnswer, OnlyTheRangesBytesAreWrittenAndTheConnectionIsDropped) {
  const auto& [param, engine] = GetParam();
  ScriptedFile file{RandomBytes(16 * MIB, 41)};
  std::atomic<bool> hostileSent{false};
  std::mutex hostileMutex;
  std::vector<ScriptedRequest> hostileAnswered;
  CScriptedServer server([&](const ScriptedRequest& request) -> ScriptedReply {
    if (!request.first) {
      // The first answer names the file; the single connection's breaks off.
      return param.path == Path::PLAIN ? file.Whole(PLAIN_CUT) : file.Whole();
    }
    bool hostile = param.which == Which::EVERY_RANGE;
    if (param.which == Which::FIRST_RANGE) hostile = !hostileSent.exchange(true);
    if (param.which == Which::FIRST_KEPT && request.onConnection > 1) hostile = !hostileSent.exchange(true);
    if (!hostile) return file.Partial(request);
    hostileSent = true;
    {
      std::lock_guard<std::mutex> lock(hostileMutex);
      hostileAnswered.push_back(request);
    }
    return param.hostile(file, request);
  });

  const Ended ended = Download(engine, param.path, server.Url());
  const std::vector<ScriptedRequest> requests = server.Requests();
  ASSERT_TRUE(hostileSent.load()) << "no request got the hostile answer";
  if (param.reason == nullptr) {
    ASSERT_TRUE(ended.complete) << ended.reason;
    EXPECT_TRUE(ended.saved == file.content) << "bytes past a range reached the file";
  } else {
    EXPECT_FALSE(ended.complete);
    const std::string peer = server.Url().substr(7, server.Url().rfind('/') - 7);
    const char* reason =
        engine == Engine::THUNDER && param.thunderReason != nullptr ? param.thunderReason : param.reason;
    EXPECT_TRUE(std::regex_match(ended.reason, std::regex(peer + " " + reason))) << ended.reason;
  }
  // A connection whose answer broke its framing carries no further request. A connection the
  // download left may still be answering: what it records is read under its lock.
  std::vector<ScriptedRequest> answered;
  {
    std::lock_guard<std::mutex> lock(hostileMutex);
    answered = hostileAnswered;
  }
  for (const ScriptedRequest& hostile : answered) {
    for (const ScriptedRequest& request : requests) {
      EXPECT_FALSE(request.connection == hostile.connection && request.number > hostile.number)
          << "request " << request.number << " went on the connection of broken answer "
          << hostile.number;
    }
  }
}

class ResumedPart : public ::testing::TestWithParam<Engine> {};

// A server that ignores If-Range answers a resumed request with a part of the file as it is
// now: a 206 at the right offset, of the same size, under another ETag. Its bytes must not be
// appended to the old ones; the download starts over and ends with the new file whole.
TEST_P(ResumedPart, APartOfAChangedFileIsNeverAppended) {
  const ScriptedFile old{RandomBytes(16 * MIB, 43)};
  const ScriptedFile changed{RandomBytes(16 * MIB, 44), "\"v2\""};
  std::atomic<int> wholeAnswers{0};
  std::atomic<int> parts{0};
  CScriptedServer server([&](const ScriptedRequest& request) -> ScriptedReply {
    if (request.first) {
      ++parts;
      return changed.Partial(request);
    }
    // The first answer is the old file, broken off; the next ones the changed file, whole.
    return wholeAnswers++ == 0 ? old.Whole(PLAIN_CUT) : changed.Whole();
  });
  const Ended ended = Download(GetParam(), Path::PLAIN, server.Url());
  ASSERT_TRUE(ended.complete) << ended.reason;
  EXPECT_GE(parts.load(), 1) << "the download never resumed";
  EXPECT_TRUE(ended.saved == changed.content) << "parts of two files were joined";
}

INSTANTIATE_TEST_SUITE_P(Engines, ResumedPart, ::testing::Values(Engine::THUNDER, Engine::RELAY),
                         [](const auto& info) {
                           return std::string(info.param == Engine::THUNDER ? "thunder" : "relay");
                         });

const HostileCase CASES[] = {
    {"length_past_the_range", Path::SEGMENTED, LengthPastTheRange, Which::FIRST_RANGE, nullptr},
    {"body_past_the_range_until_close", Path::SEGMENTED, BodyPastTheRangeUntilClose,
     Which::FIRST_RANGE, nullptr},
    {"length_short_of_the_range", Path::SEGMENTED, LengthShortOfTheRange, Which::FIRST_RANGE,
     nullptr},
    {"empty_body_for_a_range", Path::SEGMENTED, EmptyBodyForARange, Which::FIRST_RANGE, nullptr},
    {"leftover_bytes_on_a_kept_connection", Path::SEGMENTED, AfterALeftover, Which::FIRST_KEPT,
     nullptr},
    // Every answer runs on past its range: each keeps its range, none is kept as a connection.
    {"every_body_past_the_range_until_close", Path::SEGMENTED, BodyPastTheRangeUntilClose,
     Which::EVERY_RANGE, nullptr},
    {"every_length_past_the_range", Path::SEGMENTED, LengthPastTheRange, Which::EVERY_RANGE,
     "sent a Content-Length of [0-9]+ bytes for the [0-9]+ bytes of range [0-9]+-[0-9]+"},
    {"every_length_short_of_the_range", Path::SEGMENTED, LengthShortOfTheRange, Which::EVERY_RANGE,
     "sent a Content-Length of [0-9]+ bytes for the [0-9]+ bytes of range [0-9]+-[0-9]+"},
    {"every_body_short_of_the_range_until_close", Path::SEGMENTED, BodyShortOfTheRangeUntilClose,
     Which::EVERY_RANGE, "ended its answer after 0 of the [0-9]+ bytes of range [0-9]+-[0-9]+",
     "closed the connection before the whole file arrived"},
    {"every_answer_after_a_leftover", Path::SEGMENTED, AfterALeftover, Which::EVERY_RANGE,
     "sent bytes that are not an HTTP answer"},
    {"resumed_length_past_the_range", Path::PLAIN, LengthPastTheRange, Which::FIRST_RANGE, nullptr},
    {"resumed_body_past_the_range_until_close", Path::PLAIN, BodyPastTheRangeUntilClose,
     Which::FIRST_RANGE, nullptr},
    {"resumed_every_body_past_the_range_until_close", Path::PLAIN, BodyPastTheRangeUntilClose,
     Which::EVERY_RANGE, nullptr},
    {"resumed_empty_body_for_a_range", Path::PLAIN, EmptyBodyForARange, Which::FIRST_RANGE, nullptr},
    {"resumed_length_short_of_the_range", Path::PLAIN, LengthShortOfTheRange, Which::FIRST_RANGE,
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileAnswer,
    ::testing::Combine(::testing::ValuesIn(CASES), ::testing::Values(Engine::THUNDER, Engine::RELAY)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Engine::THUNDER ? "_thunder" : "_relay");
    });

}  // namespace
