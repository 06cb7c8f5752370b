#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <utility>

#include "platform/linux/files/LinuxFileManager.h"
#include "platform/linux/url/CurlURLSession.h"
#include "platform/linux/url/URLSessionTestSupport.h"
#include "platform/testing/TestHTTPServer.h"

namespace zelkord {
namespace {

constexpr std::uint64_t kTestLimit = 100'000;

class CurlURLSessionTest : public ::testing::Test {
 protected:
  URLOutcome load(URLRequest request) { return loadURL(*session_, std::move(request)); }
  URLOutcome loadPath(const std::string& path) { return load({.url = server_.url(path)}); }

  TestHTTPServer server_;
  URLSessionTestBed bed_{{.maximumResponseSize = [] { return kTestLimit; }}};
  std::shared_ptr<URLSession> session_ = bed_.make();
};

// A port on which nobody listens.
int deafPort() {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(socket, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(socket);
  return ntohs(address.sin_port);
}

TEST_F(CurlURLSessionTest, EndsAsTheServerDoes) {
  const std::string full(kTestLimit, 'a');
  const struct {
    const char* name;
    TestHTTPReply reply;
    int status;
    std::int64_t code;
    std::string body;
  } cases[] = {
      {"plain", TestHTTPReply::make(200, "hello"), 200, 0, "hello"},
      {"empty", TestHTTPReply::make(200), 200, 0, ""},
      {"error status", TestHTTPReply::make(503, "later"), 503, 0, "later"},
      {"redirect without target", TestHTTPReply::make(302, "here"), 302, 0, "here"},
      {"slow", TestHTTPReply::make(200, "hello").dripping(9, 1ms), 200, 0, "hello"},
      {"gzip", TestHTTPReply::gzip("packed text"), 200, 0, "packed text"},
      {"interim responses",
       {.bytes = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early\r\nLink: x\r\n\r\n" +
                 TestHTTPReply::make(200, "final").bytes},
       200,
       0,
       "final"},
      {"chunked with a trailer",
       {.bytes =
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nT: x\r\n\r\n"},
       200,
       0,
       "abc"},
      {"until the end",
       {.bytes = "HTTP/1.0 200 OK\r\n\r\nabc", .ending = TestHTTPReply::Ending::Close},
       200,
       0,
       "abc"},
      {"at the limit", TestHTTPReply::make(200, full), 200, 0, full},
      {"over the limit", TestHTTPReply::make(200, full + "a"), 200, -1103, "*"},
      {"over the limit when unpacked", TestHTTPReply::gzip(full + "a"), 200, -1103, "*"},
      {"bomb", TestHTTPReply::gzip(std::string(10'000'000, '\0')), 200, -1103, "*"},
      {"never-ending", TestHTTPReply::endless(), 200, -1103, "*"},
      {"huge headers", TestHTTPReply::make(200, "", HTTPHeaders(60, {"A", std::string(9000, 'b')})),
       200, -1103, "*"},
      {"cut off", TestHTTPReply::truncated("par", 10), 200, -1005, "par"},
      {"cut off in a chunk",
       {.bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
        .ending = TestHTTPReply::Ending::Close},
       200,
       -1005,
       "ab"},
      {"closed at once", TestHTTPReply::closed(), 0, -1005, ""},
      {"no HTTP", {.bytes = "SSH-2.0-x\r\n", .ending = TestHTTPReply::Ending::Close}, 0, -1, ""},
      {"broken gzip", TestHTTPReply::make(200, "text", {{"Content-Encoding", "gzip"}}), 200, -1,
       ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    TestHTTPServer server;
    server.reply("/", test.reply);
    const auto outcome = load({.url = server.url("/")});
    EXPECT_EQ(outcome.result.status(), test.status);
    EXPECT_EQ(outcome.errorCode(), test.code);
    if (test.body != "*") {
      EXPECT_EQ(outcome.text(), test.body);
    }
    EXPECT_LE(outcome.result.dataLength(), kTestLimit);
  }
}

TEST_F(CurlURLSessionTest, SendsTheGivenHeadersExactlyAndFewOthers) {
  const HTTPHeaders given{{"X-Quenta-First", "a  b, \"c\""},
                          {"User-Agent", "Zelkord/1.0 (x)"},
                          {"x-quenta-EMPTY", ""},
                          {"Accept-Language", "en"},
                          {"X-Quenta-First", "again"},
                          {"X-Utf8", "caf\xc3\xa9;"}};
  load({.url = server_.url("/get?q=a%2Bb&c=/?"), .headers = given});
  load({.url = server_.url("/plain")});
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string host = "127.0.0.1:" + std::to_string(server_.port());
  const HTTPHeaders own{{"Host", host}, {"Accept", "*/*"}, {"Accept-Encoding", "gzip"}};
  EXPECT_EQ(requests[0].target, "/get?q=a%2Bb&c=/?");
  HTTPHeaders all = own;
  all.insert(all.end(), given.begin(), given.end());
  EXPECT_EQ(requests[0].headers, all);
  EXPECT_EQ(requests[1].headers, own);
}

TEST_F(CurlURLSessionTest, SendsBodiesWithTheirLengthAndTypeOnly) {
  const struct {
    std::string method, body, contentType;
    HTTPHeaders expected;
  } cases[] = {
      {"POST", "{}", "application/json", {{"Content-Length", "2"}}},
      {"POST", "", "", {{"Content-Length", "0"}}},
      {"PUT", std::string(2'000'000, 'x'), "", {{"Content-Length", "2000000"}}},
      {"DELETE", "", "", {}},
      {"HEAD", "", "", {}},
  };
  for (const auto& [method, body, contentType, expected] : cases) {
    SCOPED_TRACE(method);
    const TestHTTPServer server;
    URLRequest request{.url = server.url("/"), .method = method, .body = Data(body)};
    if (!contentType.empty()) request.headers = {{"Content-Type", contentType}};
    EXPECT_EQ(load(request).result.status(), 404);
    const auto received = server.requests().at(0);
    EXPECT_EQ(received.method, method);
    EXPECT_EQ(received.body, body);
    EXPECT_EQ(received.header("Content-Type").value_or(""), contentType);
    EXPECT_EQ(received.header("Content-Length").value_or("-"),
              expected.empty() ? "-" : expected.front().second);
    EXPECT_EQ(received.headers.size(), 3 + expected.size() + (contentType.empty() ? 0 : 1));
  }
}

TEST_F(CurlURLSessionTest, SendsNoCredentialsAndNoCookies) {
  server_.reply("/", TestHTTPReply::make(200, "", {{"Set-Cookie", "a=b"}}));
  const std::string url = "http://user:secret@127.0.0.1:" + std::to_string(server_.port()) + "/";
  load({.url = url});
  EXPECT_EQ(load({.url = url}).request.url, url);
  for (const auto& request : server_.requests()) EXPECT_EQ(request.headers.size(), 3u);
}

TEST_F(CurlURLSessionTest, FollowsRedirects) {
  TestHTTPServer other;
  other.reply("/end", TestHTTPReply::make(200, "there", {{"X-End", "1"}}));
  server_.reply("/start", TestHTTPReply::redirect(302, "next?x=1"));
  server_.reply("/next", TestHTTPReply::redirect(307, other.url("/end")));
  const auto outcome = load({.url = server_.url("/start"),
                             .method = "POST",
                             .headers = {{"X-Quenta-Id", "1"}, {"X-Other", "2"}},
                             .body = Data("body")});
  EXPECT_EQ(outcome.text(), "there");
  EXPECT_EQ(outcome.request.url, other.url("/end"));
  EXPECT_EQ(outcome.result.response->url, other.url("/end"));
  EXPECT_EQ(outcome.result.response->header("Location"), std::nullopt);
  EXPECT_EQ(server_.requests().at(1).header("X-Quenta-Id"), "1");
  const auto last = other.requests().at(0);
  EXPECT_EQ(last.method, "GET");
  EXPECT_EQ(last.header("X-Quenta-Id"), std::nullopt);
  EXPECT_EQ(last.header("X-Other"), "2");
}

TEST_F(CurlURLSessionTest, FollowsOnlyTheRedirectsThatARequestAccepts) {
  TestHTTPServer other;
  other.reply("/end", TestHTTPReply::make(200, "there"));
  server_.reply("/start", TestHTTPReply::redirect(302, other.url("/end")));
  const auto outcome = load({.url = server_.url("/start"), .acceptsRedirect = [&](const auto& url) {
                               EXPECT_EQ(url, other.url("/end"));
                               return false;
                             }});
  EXPECT_EQ(outcome.errorCode(), -1002);
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(CurlURLSessionTest, DownloadsToAFileThatEndsWithTheCompletion) {
  const std::string body(kTestLimit, 'x');
  server_.reply("/image", TestHTTPReply::make(200, body));
  server_.reply("/large", TestHTTPReply::make(200, body + "y"));
  LinuxFileManager files({});
  Data mapped;
  std::string path;
  URLResults results;
  const auto completion = results.completion();
  const auto task = session_->downloadTask(
      {.url = server_.url("/image")}, [&](const auto& finished, const URLResult& result) {
        path = result.file.value_or(URLResult::File{}).path;
        const auto handle = files.openForReading(path, nullptr);
        if (handle) mapped = handle->map(UINT64_MAX, nullptr).value_or(Data());
        EXPECT_NE(::truncate(path.c_str(), 0), 0) << "others cannot pull it away from the mapping";
        completion(finished, result);
      });
  task->resume();
  const auto result = results.wait(1).at(0);
  EXPECT_EQ(mapped.view(), body);
  EXPECT_FALSE(result.data);
  EXPECT_EQ(result.dataLength(), body.size());
  session_->downloadTask({.url = server_.url("/large")}, results.completion())->resume();
  const auto refused = results.wait(2).at(1);
  EXPECT_FALSE(refused.file);
  EXPECT_EQ(refused.error.value_or(Error{}).code, -1103);
}

TEST_F(CurlURLSessionTest, StopsAfterTwentyRedirects) {
  server_.reply("/loop", TestHTTPReply::redirect(302, "/loop"));
  EXPECT_EQ(loadPath("/loop").errorCode(), -1007);
  EXPECT_EQ(server_.requests().size(), 21u);
}

TEST_F(CurlURLSessionTest, TimesOutWithoutProgressOnly) {
  const auto slow = TestHTTPReply::make(200, "0123456789");
  server_.reply("/silent", TestHTTPReply::hanging());
  server_.reply("/stuck",
                TestHTTPReply::hanging("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc"));
  server_.reply("/moving", slow.dripping(slow.bytes.size() / 5, 500ms));
  server_.reply("/endless", TestHTTPReply::make(200, std::string(1000, 'x')).dripping(1, 20ms));
  const struct {
    const char* path;
    Duration timeout;
    std::int64_t code;
  } cases[] = {
      {"/silent", 100ms, -1001},
      {"/stuck", 100ms, -1001},
      {"/moving", 2s, 0},
      {"/endless", 60ms, -1001},
  };
  for (const auto& [path, timeout, code] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(load({.url = server_.url(path), .timeout = timeout}).errorCode(), code);
  }
}

TEST_F(CurlURLSessionTest, FailsWithoutNetwork) {
  const struct {
    std::string url;
    std::int64_t code;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(deafPort()) + "/", -1004},
      {"http://service.example/", -1022},
      {"ftp://127.0.0.1/", -1002},
  };
  for (const auto& [url, code] : cases) {
    SCOPED_TRACE(url);
    const auto outcome = load({.url = url});
    EXPECT_EQ(outcome.errorCode(), code);
    EXPECT_TRUE(outcome.result.error->reason());
    EXPECT_FALSE(outcome.result.response);
  }
}

TEST_F(CurlURLSessionTest, KeepsConnectionsAndReportsTiming) {
  server_.reply("/", TestHTTPReply::make(200, "hello"));
  const auto first = loadPath("/").timing;
  const auto second = loadPath("/").timing;
  EXPECT_EQ(server_.connections(), 1);
  EXPECT_FALSE(first.reused);
  EXPECT_GE(first.connect, 0);
  EXPECT_LT(first.tls, 0);
  EXPECT_TRUE(second.reused);
  EXPECT_LT(second.connect, 0);
  for (const auto& timing : {first, second}) {
    EXPECT_GE(timing.requestStart, 0);
    EXPECT_GE(timing.responseStart, timing.requestStart);
    EXPECT_GE(timing.responseEnd, timing.responseStart);
    EXPECT_LT(timing.responseEnd, 10'000);
    EXPECT_EQ(timing.protocol, "http/1.1");
    EXPECT_GT(timing.bytesSent, 50);
    EXPECT_GT(timing.bytesReceived, 40);
    EXPECT_EQ(timing.interface, "lo");
    EXPECT_EQ(timing.peerAddress, "127.0.0.1:" + std::to_string(server_.port()));
  }
}

TEST_F(CurlURLSessionTest, RepeatsOnlyGetsOnAKeptConnectionThatClosed) {
  for (const std::string method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    TestHTTPServer server;
    server.reply("/", TestHTTPReply::make(200, "first"));
    server.reply("/", TestHTTPReply::closed());
    server.reply("/", TestHTTPReply::make(200, "repeated"));
    load({.url = server.url("/")});
    const auto outcome = load({.url = server.url("/"), .method = method});
    const bool repeats = method == "GET";
    EXPECT_EQ(outcome.errorCode(), repeats ? 0 : -1005);
    EXPECT_EQ(outcome.timing.retries, repeats ? 1 : 0);
    EXPECT_EQ(server.requests().size(), repeats ? 3u : 2u);
  }
}

TEST_F(CurlURLSessionTest, CancelsAtAnyMoment) {
  server_.reply("/silent", TestHTTPReply::hanging());
  server_.reply("/", TestHTTPReply::make(200, "hello"));
  URLResults results;
  session_->dataTask({.url = server_.url("/")}, results.completion())->cancel();
  const auto waiting = session_->dataTask({.url = server_.url("/silent")}, results.completion());
  waiting->resume();
  ASSERT_TRUE(server_.waitForRequests(1));
  waiting->cancel();
  const auto quick = session_->dataTask({.url = server_.url("/")}, results.completion());
  quick->resume();
  quick->cancel();
  quick->cancel();
  for (const auto& result : results.wait(3)) {
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, -999);
  }
  quick->resume();
  waiting->cancel();
  EXPECT_EQ(loadPath("/").text(), "hello");
  EXPECT_EQ(results.count(), 3u);
}

TEST_F(CurlURLSessionTest, CompletesOneAtATimeAndNeverInline) {
  server_.reply("/", TestHTTPReply::make(200, "hello"));
  URLResults results;
  std::atomic<int> running = 0;
  std::atomic<bool> overlapped = false;
  const auto collect = results.completion();
  for (int i = 0; i < 20; ++i) {
    // Half of them fail before any network.
    const std::string url = i % 2 ? server_.url("/") : "http://service.example/";
    const auto thread = std::this_thread::get_id();
    const auto task = session_->dataTask({.url = url}, [&, thread](auto& self, auto& result) {
      if (++running != 1 || thread == std::this_thread::get_id()) overlapped = true;
      --running;
      collect(self, result);
    });
    task->resume();
  }
  results.wait(20);
  EXPECT_FALSE(overlapped);
}

TEST_F(CurlURLSessionTest, SessionsMayEndWithTasksUnderWay) {
  server_.reply("/silent", TestHTTPReply::hanging());
  URLResults results;
  const auto held = session_->dataTask({.url = server_.url("/silent")}, results.completion());
  held->resume();
  session_->dataTask({.url = server_.url("/silent")}, results.completion())->resume();
  ASSERT_TRUE(server_.waitForRequests(2));
  session_.reset();
  held->cancel();
  EXPECT_EQ(results.count(), 0u);
  EXPECT_EQ(held->currentRequest().url, server_.url("/silent"));
}

TEST_F(CurlURLSessionTest, TheEndOfLoadingEndsTasks) {
  server_.reply("/silent", TestHTTPReply::hanging());
  auto sessions = std::make_unique<CurlURLSessions>(bed_.queues, CurlURLSessions::Services{});
  const auto session = sessions->make({.name = "other"});
  URLResults results;
  session->dataTask({.url = server_.url("/silent")}, results.completion())->resume();
  ASSERT_TRUE(server_.waitForRequests(1));
  sessions.reset();
  session->dataTask({.url = server_.url("/")}, results.completion())->resume();
  for (const auto& result : results.wait(2)) EXPECT_EQ(result.error->code, -999);
}

TEST_F(CurlURLSessionTest, FastOpenNeverFailsARequest) {
  server_.reply("/", TestHTTPReply::make(200, "hello"));
  const auto session = bed_.make({.name = "fast", .tcpFastOpen = true});
  EXPECT_EQ(loadURL(*session, {.url = server_.url("/")}).text(), "hello");
  const std::string deaf = "http://127.0.0.1:" + std::to_string(deafPort()) + "/";
  EXPECT_EQ(loadURL(*session, {.url = deaf}).errorCode(), -1004);
}

TEST_F(CurlURLSessionTest, ClosesIdleConnectionsOnMeteredNetworks) {
  std::atomic<bool> metered = true;
  URLSessionTestBed bed({.isMetered = [&] { return metered.load(); }});
  const auto session = bed.make({.name = "test", .cellularPurgeTimeout = 1ms});
  TestHTTPServer server;
  server.reply("/hanging", TestHTTPReply::hanging(TestHTTPReply::make().bytes));
  server.reply("/", TestHTTPReply::make());
  // The server serves no other request on that connection, but sees it close.
  loadURL(*session, {.url = server.url("/hanging")});
  ASSERT_TRUE(server.waitForCloses(1));
  metered = false;
  loadURL(*session, {.url = server.url("/")});
  loadURL(*session, {.url = server.url("/")});
  EXPECT_EQ(server.connections(), 2);
}

}  // namespace
}  // namespace zelkord
