#include "transport/HttpRequest.h"

#include "platform/InternetApi.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "TransportTestSupport.h"
#include "common/TestHttpServer.h"

using namespace testing_support;
using namespace transport_testing;

namespace {

using TEvents = std::vector<std::string>;

// Loopback requests must not go to a proxy of the environment the tests run in.
[[maybe_unused]] const bool ProxyEnvironmentCleared = [] {
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        unsetenv(name);
    return true;
}();

// A loopback port with nobody listening on it.
uint16_t ClosedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string TempName(const std::string& stem) {
    return (std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(::getpid()))).string();
}

struct TOutcomeCase {
    const char* Name;
    std::function<TTestResponse()> Response;
    TEvents Expected;
    int32_t FileSize;   // of OnDone or OnConnLost; -1 when not raised
    int32_t BytesRead;  // of OnConnLost; -1 when not raised
    int32_t ErrorCode;  // of OnHTTPError; 0 when not raised
    const char* Body;   // in the stream; nullptr when no stream is handed over
};

TTestResponse Partial(TTestResponse response, size_t bytes) {
    response.BodyBytesToSend = bytes;
    response.AfterPartial = TTestResponse::TAfterPartial::Close;
    return response;
}

}  // namespace

TEST(TransportOutcome, EveryRowEndsInItsEventsWithTheStreamAtTheStart) {
    const std::vector<TOutcomeCase> cases = {
        {"declared length received",
         [] { return TTestResponse::Text("hello world"); },
         {"OnDone"},
         11,
         -1,
         0,
         "hello world"},
        {"no length declared (chunked)",
         [] {
             auto r = TTestResponse::Text(std::string(5000, 'c'));
             r.Framing = TTestResponse::TFraming::Chunked;
             r.ChunkSize = 700;
             return r;
         },
         {"OnDone"},
         5000,
         -1,
         0,
         nullptr},
        {"chunked, broken off before the last chunk",
         [] {
             auto r = TTestResponse::Text("0123456789");
             r.Framing = TTestResponse::TFraming::Chunked;
             r.ChunkSize = 3;
             return Partial(r, 6);
         },
         {"OnAnyError", "OnConnLost"},
         0,
         6,
         0,
         "012345"},
        {"chunked, cut in the middle of a chunk",
         [] {
             auto r = TTestResponse::Text("0123456789");
             r.Framing = TTestResponse::TFraming::Chunked;
             r.ChunkSize = 10;
             r.BodyWireBytesToSend = 8;  // "a\r\n01234"
             return r;
         },
         {"OnAnyError", "OnConnLost"},
         0,
         5,
         0,
         "01234"},
        {"declared length beyond 32 bits, 10 bytes sent",
         [] {
             auto r = TTestResponse::Text("0123456789");
             r.DeclaredLength = 4294967306;
             r.BodyBytesToSend = 10;
             return r;
         },
         {"OnAnyError", "OnConnLost"},
         -1,
         10,
         0,
         "0123456789"},
        {"close-delimited body",
         [] {
             auto r = TTestResponse::Text("until the end");
             r.Framing = TTestResponse::TFraming::CloseDelimited;
             return r;
         },
         {"OnDone"},
         13,
         -1,
         0,
         "until the end"},
        {"declared 0 bytes", [] { return TTestResponse::Text(""); }, {"OnDone"}, 0, -1, 0, ""},
        {"declared 10, broken off after 4",
         [] { return Partial(TTestResponse::Text("0123456789"), 4); },
         {"OnAnyError", "OnConnLost"},
         10,
         4,
         0,
         "0123"},
        {"404 with its error page",
         [] { return TTestResponse::Text("no such page", 404); },
         {"OnAnyError", "OnHTTPError"},
         -1,
         -1,
         404,
         "no such page"},
        {"204 is an error",
         [] { return TTestResponse::Text("", 204); },
         {"OnAnyError", "OnHTTPError"},
         -1,
         -1,
         204,
         ""},
        {"500",
         [] { return TTestResponse::Text("boom", 500); },
         {"OnAnyError", "OnHTTPError"},
         -1,
         -1,
         500,
         "boom"},
        {"redirect not followed (no Location)",
         [] { return TTestResponse::Text("where", 302); },
         {"OnAnyError", "OnHTTPError"},
         -1,
         -1,
         302,
         "where"},
        {"closed without an answer",
         [] {
             TTestResponse r;
             r.CloseWithoutAnswer = true;
             return r;
         },
         {"OnAnyError", "OnHostUnreachable"},
         -1,
         -1,
         0,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestHttpServer server([&](const TReceivedRequest&) { return c.Response(); });
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.URL = server.Url("/outcome");
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Events, c.Expected);
        if (c.FileSize >= 0) {
            EXPECT_EQ(log.FileSize, c.FileSize);
        }
        if (c.BytesRead >= 0) {
            EXPECT_EQ(log.BytesRead, c.BytesRead);
        }
        EXPECT_EQ(log.ErrorCode, c.ErrorCode);
        if (c.Body) {
            EXPECT_TRUE(log.HadStream);
            EXPECT_EQ(log.StreamPosition, 0);
            EXPECT_EQ(log.Body, c.Body);
        }
    }
}

TEST(TransportOutcome, ConnectionRefusedIsHostUnreachable) {
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    request.URL = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_EQ(log.Events, (TEvents{"OnAnyError", "OnHostUnreachable"}));
}

TEST(TransportOutcome, UnsplittableUrlAndOfflineModeAreHostUnreachable) {
    TTestHttpServer server([](const TReceivedRequest&) { return TTestResponse::Text("x"); });
    for (int round = 0; round < 2; ++round) {
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.URL = round == 0 ? "http://" : server.Url("/");
        request.WorkOffline = round == 1;
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Events, (TEvents{"OnAnyError", "OnHostUnreachable"}));
    }
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(TransportOutcome, HugeDeclaredLengthDoesNotClaimMemoryUpFront) {
    TTestHttpServer server([](const TReceivedRequest&) {
        auto r = TTestResponse::Text("0123456789");
        r.DeclaredLength = 2000000000;
        return Partial(r, 10);
    });
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    request.URL = server.Url("/huge");
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_EQ(log.Events, (TEvents{"OnAnyError", "OnConnLost"}));
    EXPECT_EQ(log.FileSize, 2000000000);
    EXPECT_EQ(log.BytesRead, 10);
    EXPECT_EQ(log.StreamSize, 10);
    EXPECT_EQ(log.Body, "0123456789");
}

TEST(TransportOutcome, HeaderInfoCanStopTheDownload) {
    TTestHttpServer server([](const TReceivedRequest&) {
        auto r = TTestResponse::Text("body", 200, "text/html");
        r.Headers.push_back({"Date", "Sun, 06 Nov 1994 08:49:37 GMT"});
        r.Headers.push_back({"Content-Language", "en"});
        r.Headers.push_back({"Content-Encoding", "identity"});
        return r;
    });
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    ByteString raw, type, language, encoding;
    int32_t length = -1;
    TDateTime date = 0, modified = -1;
    request.OnHeaderInfo = [&](QObject* sender, const ByteString& rawHeaders, const ByteString& contentType,
                               const ByteString& contentLanguage, const ByteString& contentEncoding,
                               const ByteString&, int32_t contentLength, TDateTime d, TDateTime lastModified,
                               TDateTime, bool& continueDownload) {
        EXPECT_EQ(sender, &request);
        raw = rawHeaders;
        type = contentType;
        language = contentLanguage;
        encoding = contentEncoding;
        length = contentLength;
        date = d;
        modified = lastModified;
        continueDownload = false;
    };
    request.URL = server.Url("/info");
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_EQ(log.Events, (TEvents{"OnDoneInterrupted"}));
    EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(raw.find("Content-Language: en\r\n"), ByteString::npos);
    EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n");
    EXPECT_EQ(type, "text/html");
    EXPECT_EQ(language, "en");
    EXPECT_EQ(encoding, "identity");
    EXPECT_EQ(length, 4);
    EXPECT_DOUBLE_EQ(date, HeaderDateToLocalTime("Sun, 06 Nov 1994 08:49:37 GMT"));
    EXPECT_EQ(modified, 0);
}

TEST(TransportOutcome, OutputFileThatCannotBeCreatedEndsInAnyErrorAlone) {
    TTestHttpServer server([](const TReceivedRequest&) { return TTestResponse::Text("content"); });
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    request.URL = server.Url("/");
    request.OutputFileName = "/nonexistent-folder-of-quorvel/out.bin";
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_EQ(log.Events, (TEvents{"OnAnyError"}));
}

TEST(TransportOutcome, HandlerExceptionsAreContained) {
    TTestHttpServer server(
        [](const TReceivedRequest&) { return TTestResponse::Text(std::string(3000, 'p')); });
    {
        // A handed-over handler that raises: the request goes on.
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.OnProgress = [](QObject*, const ByteString&, int32_t, int32_t, int32_t, int32_t, uint8_t,
                                float, TStream*) { throw std::runtime_error("progress"); };
        request.URL = server.Url("/");
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Events, (TEvents{"OnDone"}));
        EXPECT_EQ(log.FileSize, 3000);
    }
    {
        // A completion handler that raises: OnAnyError follows.
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.OnDone = [&](QObject*, const ByteString&, int32_t, TStream*) {
            log.Events.push_back("OnDone");
            throw std::runtime_error("done");
        };
        request.URL = server.Url("/");
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Events, (TEvents{"OnDone", "OnAnyError"}));
    }
}

TEST(TransportMethod, MethodBodyAndContentTypeFollowTheSettings) {
    struct TCase {
        THttpRequestMethod Method;
        const char* Data;
        const char* Verb;
        const char* Body;
        bool ContentType;
    };
    const TCase cases[] = {{rmAutoDetect, "", "GET", "", false},
                           {rmAutoDetect, "User=a&Pass=b", "POST", "User=a&Pass=b", true},
                           {rmPOST, "", "POST", "", true},
                           {rmGET, "x=1", "GET", "", false}};
    TTestHttpServer server([](const TReceivedRequest&) { return TTestResponse::Text("ok"); });
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Verb) + " " + c.Data);
        log.Events.clear();
        request.RequestMethod = c.Method;
        request.POSTData = c.Data;
        request.URL = server.Url("/m");
        const size_t before = server.RequestCount();
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        ASSERT_EQ(server.RequestCount(), before + 1);
        const TReceivedRequest received = server.Requests().back();
        EXPECT_EQ(received.Method, c.Verb);
        EXPECT_EQ(received.Body, c.Body);
        EXPECT_EQ(received.Header("Content-Type"),
                  c.ContentType ? "application/x-www-form-urlencoded" : std::string());
        EXPECT_EQ(received.Header("User-Agent"), "WinHTTP");
        EXPECT_EQ(received.Header("Accept"), "text/html, */*");
    }
}

TEST(TransportMethod, UrlForms) {
    TTestHttpServer server([](const TReceivedRequest&) { return TTestResponse::Text("ok"); });
    struct TCase {
        std::string Url;
        std::string Path;
        std::string Authorization;
    };
    const std::string port = std::to_string(server.Port());
    const TCase cases[] = {
        {"127.0.0.1:" + port + "/no/scheme?q=1", "/no/scheme?q=1", ""},
        {"http://alice:secret@127.0.0.1:" + port + "/creds", "/creds", "Basic YWxpY2U6c2VjcmV0"},
        // Capitals are not the secure scheme: the request goes out in plain HTTP.
        {"HTTPS://127.0.0.1:" + port + "/caps", "/caps", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Url);
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.URL = c.Url;
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Events, (TEvents{"OnDone"}));
        EXPECT_EQ(server.Requests().back().Target, c.Path);
        EXPECT_EQ(server.Requests().back().Header("Authorization"), c.Authorization);
    }
    // The properties stand in when the URL carries no credentials.
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    request.URL = server.Url("/props");
    request.Username = "bob";
    request.Password = "pw";
    request.Referer = "http://referrer.example/";
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_EQ(server.Requests().back().Header("Authorization"), "Basic Ym9iOnB3");
    EXPECT_EQ(server.Requests().back().Header("Referer"), "http://referrer.example/");
}

TEST(TransportLifecycle, StartFromInsideOnDoneAndTwoStartsInARow) {
    // Each answer waits until the test has looked at its running request, which could otherwise
    // have ended already on a fast loopback.
    struct TGate {
        std::mutex mutex;
        std::condition_variable opened;
        int checked = 0;
        void Pass() {
            std::lock_guard lock(mutex);
            ++checked;
            opened.notify_all();
        }
        void WaitFor(int k) {
            std::unique_lock lock(mutex);
            opened.wait_for(lock, std::chrono::seconds(20), [&] { return checked > k; });
        }
    };
    auto gate = std::make_shared<TGate>();
    TTestHttpServer server([gate](const TReceivedRequest& r) {
        gate->WaitFor(std::stoi(r.Path.substr(1)));
        return TTestResponse::Text("answer " + r.Path);
    });
    THttpRequest request;
    std::vector<std::string> bodies;
    int started = 0;
    request.OnDone = [&](QObject*, const ByteString&, int32_t, TStream* stream) {
        if (started < 3) {
            EXPECT_FALSE(request.Busy());
            request.URL = server.Url("/" + std::to_string(++started));
            EXPECT_TRUE(request.Start());
            EXPECT_TRUE(request.Busy());
            gate->Pass();
        }
        // The stream of this request stays valid after the next one has started.
        bodies.push_back(StreamToString(stream));
    };
    request.URL = server.Url("/0");
    ASSERT_TRUE(request.Start());
    EXPECT_TRUE(request.Busy());
    EXPECT_FALSE(request.Start());
    gate->Pass();
    ASSERT_TRUE(WaitFor([&] { return bodies.size() == 4 && !request.Busy(); }));
    EXPECT_EQ(bodies, (std::vector<std::string>{"answer /0", "answer /1", "answer /2", "answer /3"}));
    EXPECT_EQ(server.RequestCount(), 4u);
    // A burst of requests keeps its connection.
    EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST(TransportLifecycle, AbortIdleRaisesNothingAndAbortRunningOnlyOnAborted) {
    TTestHttpServer server([](const TReceivedRequest& r) {
        if (r.Path == "/stall") {
            auto response = TTestResponse::Text(std::string(100, 's'));
            response.BodyBytesToSend = 10;
            response.AfterPartial = TTestResponse::TAfterPartial::Stall;
            return response;
        }
        return TTestResponse::Text("fine");
    });
    const int baseline = TCustomWorkerThread::WorkerCount();
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    int progress = 0;
    request.OnProgress = [&](QObject*, const ByteString&, int32_t, int32_t, int32_t, int32_t, uint8_t, float,
                             TStream*) { ++progress; };
    request.Abort();
    EXPECT_TRUE(log.Events.empty());

    request.URL = server.Url("/stall");
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(server.WaitForStalls(1));
    ASSERT_TRUE(WaitFor([&] { return progress > 0; }));
    request.Abort();
    EXPECT_EQ(log.Events, (TEvents{"OnAborted"}));
    EXPECT_FALSE(request.Busy());
    // The discarded worker ends on its own, promptly, while the server still stalls.
    ASSERT_TRUE(WaitForWorkersGone(baseline + 1));

    request.URL = server.Url("/again");
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitFor([&] { return log.Events.size() == 2 && !request.Busy(); }));
    EXPECT_EQ(log.Events, (TEvents{"OnAborted", "OnDone"}));
    EXPECT_EQ(log.Body, "fine");
    server.ReleaseStalls();
}

TEST(TransportLifecycle, AbortFromAHandedOverHandler) {
    TTestHttpServer server(
        [](const TReceivedRequest&) { return TTestResponse::Text(std::string(4000, 'a')); });
    THttpRequest request;
    const int baseline = TCustomWorkerThread::WorkerCount();
    TEventLog log;
    log.Attach(request);
    request.TransferBufferSize = 1000;
    int progress = 0;
    request.OnProgress = [&](QObject*, const ByteString&, int32_t, int32_t, int32_t, int32_t, uint8_t, float,
                             TStream*) {
        if (++progress == 1) request.Abort();
    };
    request.URL = server.Url("/");
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitFor([&] { return !log.Events.empty(); }));
    ASSERT_TRUE(WaitForWorkersGone(baseline));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.Events, (TEvents{"OnAborted"}));
    EXPECT_EQ(progress, 1);
}

TEST(TransportLifecycle, DestroyingARunningComponentRaisesNothing) {
    TTestHttpServer server([](const TReceivedRequest& r) {
        TTestResponse response = TTestResponse::Text("late");
        response.StallBeforeHeaders = r.Path == "/stall";
        return response;
    });
    const int baseline = TCustomWorkerThread::WorkerCount();
    TEvents events;
    for (const char* path : {"/stall", "/quick"}) {
        auto* request = new THttpRequest();
        TEventLog log;
        log.Attach(*request);
        request->OnProgress = [&](QObject*, const ByteString&, int32_t, int32_t, int32_t, int32_t, uint8_t,
                                  float, TStream*) { events.push_back("OnProgress"); };
        request->URL = server.Url(path);
        ASSERT_TRUE(request->Start());
        if (std::string(path) == "/stall")
            ASSERT_TRUE(server.WaitForStalls(1));
        else
            ASSERT_TRUE(server.WaitForRequests(2));
        delete request;
        ASSERT_TRUE(WaitForWorkersGone(baseline));
        QCoreApplication::processEvents();
        events.insert(events.end(), log.Events.begin(), log.Events.end());
    }
    EXPECT_TRUE(events.empty());
    server.ReleaseStalls();
}

TEST(TransportLifecycle, WaitThreadReturnsAfterTheOutcomeAndKeepsHandlingEvents) {
    TTestHttpServer server(
        [](const TReceivedRequest&) { return TTestResponse::Text(std::string(2000, 'w')); });
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    request.SetWaitThread(true);
    EXPECT_TRUE(request.WaitThread());
    int progress = 0;
    request.OnProgress = [&](QObject*, const ByteString&, int32_t, int32_t, int32_t, int32_t, uint8_t, float,
                             TStream*) { ++progress; };
    request.TransferBufferSize = 255;
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    request.URL = server.Url("/");
    ASSERT_TRUE(request.Start());
    EXPECT_EQ(log.Events, (TEvents{"OnDone"}));
    EXPECT_GE(progress, 8);
    EXPECT_TRUE(timerRan);
    EXPECT_FALSE(request.Busy());
}

TEST(TransportHandOver, HandOversRunInNestedAndModalLoops) {
    TTestHttpServer server(
        [](const TReceivedRequest& r) { return TTestResponse::Text("body of " + r.Path); });
    THttpRequest outer, inner;
    TEventLog innerLog;
    innerLog.Attach(inner);
    int innerProgress = 0;
    inner.OnProgress = [&](QObject*, const ByteString&, int32_t, int32_t, int32_t, int32_t, uint8_t, float,
                           TStream*) { ++innerProgress; };
    std::vector<std::string> seen;
    outer.OnDone = [&](QObject*, const ByteString&, int32_t, TStream* stream) {
        // Inside a completion event: a nested event loop.
        inner.URL = server.Url("/nested");
        EXPECT_TRUE(inner.Start());
        QEventLoop loop;
        inner.OnDone = [&](QObject*, const ByteString&, int32_t, TStream* s) {
            seen.push_back(StreamToString(s));
            loop.quit();
        };
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        // And a modal dialog, closed by the next request's completion.
        QDialog dialog;
        inner.URL = server.Url("/modal");
        inner.OnDone = [&](QObject*, const ByteString&, int32_t, TStream* s) {
            seen.push_back(StreamToString(s));
            dialog.accept();
        };
        EXPECT_TRUE(inner.Start());
        QTimer::singleShot(20000, &dialog, &QDialog::reject);
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        seen.push_back(StreamToString(stream));
    };
    outer.URL = server.Url("/outer");
    ASSERT_TRUE(outer.Start());
    ASSERT_TRUE(WaitFor([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"body of /nested", "body of /modal", "body of /outer"}));
    EXPECT_GE(innerProgress, 2);
}

TEST(TransportHandOver, WindowLivesWhileWorkersExist) {
    const int baseline = TCustomWorkerThread::WorkerCount();
    if (baseline != 0) GTEST_SKIP() << "other request components are alive";
    WaitFor([] { return !TCustomWorkerThread::HandOverWindowExists(); }, 2000);
    TTestHttpServer server([](const TReceivedRequest&) { return TTestResponse::Text("x"); });
    {
        THttpRequest request;
        EXPECT_EQ(TCustomWorkerThread::WorkerCount(), 1);
        EXPECT_TRUE(TCustomWorkerThread::HandOverWindowExists());
        TEventLog log;
        log.Attach(request);
        request.URL = server.Url("/");
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        ASSERT_TRUE(WaitForWorkersGone(1));
        EXPECT_TRUE(TCustomWorkerThread::HandOverWindowExists());
    }
    EXPECT_TRUE(WaitForWorkersGone(0));
    EXPECT_TRUE(WaitFor([] { return !TCustomWorkerThread::HandOverWindowExists(); }));
}

TEST(TransportAuthentication, PasswordRequestResendsTheSameBody) {
    TTestHttpServer server([](const TReceivedRequest& r) {
        if (r.Header("Authorization") == "Basic dXNlcjpwYXNz")
            return TTestResponse::Text("welcome " + r.Body);
        auto response = TTestResponse::Text("denied", 401);
        response.Headers.push_back({"WWW-Authenticate", "Basic realm=\"Quorvel Test\""});
        return response;
    });
    {
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        std::vector<ByteString> realms;
        request.OnPasswordRequest = [&](QObject* sender, const ByteString& realm, bool& tryAgain) {
            EXPECT_EQ(sender, &request);
            realms.push_back(realm);
            request.Username = "user";
            request.Password = "pass";
            tryAgain = true;
        };
        request.URL = server.Url("/secret");
        request.POSTData = "a=1&b=2";
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(realms, (std::vector<ByteString>{"Quorvel Test"}));
        EXPECT_EQ(log.Events, (TEvents{"OnDone"}));
        EXPECT_EQ(log.Body, "welcome a=1&b=2");
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].Body, "a=1&b=2");
        EXPECT_EQ(requests[1].Body, "a=1&b=2");
        EXPECT_EQ(requests[1].Method, "POST");
        EXPECT_EQ(std::count_if(requests[1].Headers.begin(), requests[1].Headers.end(),
                                [](const auto& field) { return field.first == "Content-Type"; }),
                  1);
    }
    {
        // Without a handler, or when it declines, the 401 is an HTTP error.
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.OnPasswordRequest = [](QObject*, const ByteString&, bool&) {};
        request.URL = server.Url("/secret");
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Events, (TEvents{"OnAnyError", "OnHTTPError"}));
        EXPECT_EQ(log.ErrorCode, 401);
        EXPECT_EQ(log.Body, "denied");
    }
}

TEST(TransportAuthentication, ProxyAuthenticationThroughAConfiguredProxy) {
    TTestHttpServer proxy([](const TReceivedRequest& r) {
        if (r.Header("Proxy-Authorization") == "Basic cHg6cHc=")
            return TTestResponse::Text("via proxy " + r.Target);
        return TTestResponse::Text("who are you", 407);
    });
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    int asked = 0;
    request.OnProxyAuthenticationRequest = [&](QObject*, ByteString& user, ByteString& password,
                                               bool& tryAgain) {
        ++asked;
        user = "px";
        password = "pw";
        tryAgain = true;
    };
    request.Proxy.AccessType = atUseProxy;
    request.Proxy.ProxyServer = "127.0.0.1";
    request.Proxy.ProxyPort = proxy.Port();
    request.Proxy.ProxyBypass = "";
    request.URL = "http://poll.quorvel.invalid/script";
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(log.Events, (TEvents{"OnDone"}));
    EXPECT_EQ(log.Body, "via proxy http://poll.quorvel.invalid/script");
    EXPECT_EQ(request.ProxyUsername, "px");

    // A proxy that refuses the tunnel of an https request answers in the same way.
    TTestHttpServer tunnel([](const TReceivedRequest&) { return TTestResponse::Text("no tunnel", 407); });
    request.Proxy.ProxyPort = tunnel.Port();
    request.OnProxyAuthenticationRequest = [&](QObject*, ByteString&, ByteString&, bool&) { ++asked; };
    request.URL = "https://poll.quorvel.invalid/script";
    log.Events.clear();
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(log.Events, (TEvents{"OnAnyError", "OnHTTPError"}));
    EXPECT_EQ(log.ErrorCode, 407);
    ASSERT_GE(tunnel.RequestCount(), 1u);
    EXPECT_EQ(tunnel.Requests().front().Method, "CONNECT");

    // With the default bypass list the loopback is reached directly.
    TTestHttpServer direct([](const TReceivedRequest&) { return TTestResponse::Text("direct"); });
    request.Proxy.ProxyBypass = "127.0.0.1;";
    request.URL = direct.Url("/");
    log.Events.clear();
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_EQ(log.Body, "direct");
}

TEST(TransportProxy, PreconfiguredTakesTheEnvironmentAndDirectIgnoresIt) {
    TTestHttpServer proxy(
        [](const TReceivedRequest& r) { return TTestResponse::Text("proxy saw " + r.Target); });
    TTestHttpServer origin([](const TReceivedRequest&) { return TTestResponse::Text("origin"); });
    const std::string saved = getenv("http_proxy") ? getenv("http_proxy") : "";
    const std::string savedNo = getenv("no_proxy") ? getenv("no_proxy") : "";
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.Port())).c_str(), 1);
    unsetenv("no_proxy");
    struct TCase {
        THttpAccessType Type;
        std::string Url;
        std::string Body;
    };
    const TCase cases[] = {
        {atPreconfig, "http://poll.quorvel.invalid/p", "proxy saw http://poll.quorvel.invalid/p"},
        {atDirect, origin.Url("/d"), "origin"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Url);
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.Proxy.AccessType = c.Type;
        request.URL = c.Url;
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Body, c.Body);
    }
    if (saved.empty())
        unsetenv("http_proxy");
    else
        setenv("http_proxy", saved.c_str(), 1);
    if (!savedNo.empty()) setenv("no_proxy", savedNo.c_str(), 1);
}

TEST(TransportProxy, AnEmptyBypassListIgnoresTheEnvironmentsNoProxy) {
    TTestHttpServer proxy(
        [](const TReceivedRequest& r) { return TTestResponse::Text("proxy saw " + r.Target); });
    TTestHttpServer origin([](const TReceivedRequest&) { return TTestResponse::Text("origin"); });
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    struct TCase {
        ByteString Bypass;
        std::string Body;
    };
    const TCase cases[] = {{"", "proxy saw " + origin.Url("/p")}, {"127.0.0.1;", "origin"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("bypass \"" + c.Bypass + "\"");
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.Proxy.AccessType = atUseProxy;
        request.Proxy.ProxyServer = "127.0.0.1";
        request.Proxy.ProxyPort = proxy.Port();
        request.Proxy.ProxyBypass = c.Bypass;
        request.URL = origin.Url("/p");
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Body, c.Body);
    }
    unsetenv("no_proxy");
}

TEST(TransportBody, SmallTransferBufferGivesOneProgressEventPerPiece) {
    const std::string body(2000, 'b');
    TTestHttpServer server([&](const TReceivedRequest&) { return TTestResponse::Text(body); });
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    request.TransferBufferSize = 255;
    std::vector<int32_t> readCounts;
    std::vector<int64_t> positions;
    std::vector<int> percents;
    request.OnProgress = [&](QObject*, const ByteString& contentType, int32_t dataSize, int32_t bytesRead,
                             int32_t, int32_t, uint8_t percentsDone, float, TStream* stream) {
        EXPECT_EQ(contentType, "text/plain");
        EXPECT_EQ(dataSize, 2000);
        readCounts.push_back(bytesRead);
        positions.push_back(stream->Position());
        percents.push_back(percentsDone);
    };
    request.URL = server.Url("/");
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_EQ(log.Events, (TEvents{"OnDone"}));
    ASSERT_GE(readCounts.size(), 8u);
    int32_t previous = 0;
    for (size_t k = 0; k < readCounts.size(); ++k) {
        EXPECT_GT(readCounts[k] - previous, 0);
        EXPECT_LE(readCounts[k] - previous, 255);
        EXPECT_EQ(positions[k], readCounts[k]);
        previous = readCounts[k];
    }
    EXPECT_EQ(readCounts.back(), 2000);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(log.Body, body);
}

TEST(TransportBody, LargeBodiesArriveWholeInBothFramings) {
    std::string body(3 * 1024 * 1024 + 17, '\0');
    for (size_t k = 0; k < body.size(); ++k) body[k] = static_cast<char>(k * 7 + k / 4096);
    TTestHttpServer server([&](const TReceivedRequest& r) {
        auto response = TTestResponse::Text(body, 200, "application/octet-stream");
        if (r.Path == "/chunked") response.Framing = TTestResponse::TFraming::Chunked;
        response.ChunkSize = 65536;
        return response;
    });
    for (const char* path : {"/length", "/chunked"}) {
        SCOPED_TRACE(path);
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.URL = server.Url(path);
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Events, (TEvents{"OnDone"}));
        EXPECT_EQ(log.FileSize, static_cast<int32_t>(body.size()));
        EXPECT_TRUE(log.Body == body);
    }
}

TEST(TransportBody, AnEndlessBodyIsAbandonedAtItsBoundAsABrokenTransfer) {
    TTestHttpServer server([](const TReceivedRequest& r) {
        TTestResponse response;
        response.Endless = true;
        response.Framing =
            r.Path == "/chunked" ? TTestResponse::TFraming::Chunked : TTestResponse::TFraming::CloseDelimited;
        return response;
    });
    for (const char* path : {"/chunked", "/close-delimited"}) {
        SCOPED_TRACE(path);
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.URL = server.Url(path);
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Events, (TEvents{"OnAnyError", "OnConnLost"}));
        EXPECT_LE(static_cast<uint64_t>(log.BytesRead), MaxResponseBodyInMemory);
        EXPECT_GT(static_cast<uint64_t>(log.BytesRead), MaxResponseBodyInMemory - 65536);
        EXPECT_LE(static_cast<uint64_t>(log.StreamSize), MaxResponseBodyInMemory);
    }
}

TEST(TransportBody, OutputFileBothWays) {
    const std::string name = TempName("quorvel-output");
    TTestHttpServer server([](const TReceivedRequest& r) {
        if (r.Path == "/chunked") {
            auto response = TTestResponse::Text("to memory");
            response.Framing = TTestResponse::TFraming::Chunked;
            return response;
        }
        if (r.Path == "/missing") return TTestResponse::Text("gone", 404);
        return TTestResponse::Text("file content");
    });
    auto writeOld = [&] { std::ofstream(name, std::ios::binary) << "an older and longer file content"; };
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    request.OutputFileName = name;

    writeOld();
    request.URL = server.Url("/file");
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_EQ(log.Events, (TEvents{"OnDone"}));
    EXPECT_FALSE(log.HadStream);
    EXPECT_EQ(log.FileSize, 12);
    EXPECT_EQ(ReadFile(name), "file content");

    // Without a declared length the body goes to memory and the file is left alone.
    writeOld();
    log = TEventLog();
    log.Attach(request);
    request.URL = server.Url("/chunked");
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_TRUE(log.HadStream);
    EXPECT_EQ(log.Body, "to memory");
    EXPECT_EQ(ReadFile(name), "an older and longer file content");

    // A failed request hands over the open file and deletes it afterwards.
    log = TEventLog();
    log.Attach(request);
    request.URL = server.Url("/missing");
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_EQ(log.Events, (TEvents{"OnAnyError", "OnHTTPError"}));
    EXPECT_TRUE(log.HadStream);
    EXPECT_EQ(log.Body, "gone");
    EXPECT_FALSE(std::filesystem::exists(name));
}

TEST(TransportBody, AFailedRequestsCleanUpLeavesTheFileOfTheNextRequest) {
    const std::string name = TempName("quorvel-output-next");
    TTestHttpServer server([](const TReceivedRequest& r) {
        if (r.Path == "/missing") return TTestResponse::Text("gone", 404);
        return TTestResponse::Text("the next file");
    });
    THttpRequest request;
    request.OutputFileName = name;
    std::vector<std::string> events;
    bool nextDone = false;
    request.OnDone = [&](QObject*, const ByteString&, int32_t, TStream*) {
        events.push_back("OnDone");
        nextDone = true;
    };
    // The failure handler starts the next request on the same file and waits for it in a
    // nested loop, as a message box would.
    request.OnHTTPError = [&](QObject*, int32_t, TStream*) {
        events.push_back("OnHTTPError");
        request.URL = server.Url("/file");
        ASSERT_TRUE(request.Start());
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (nextDone) loop.quit();
        });
        poll.start(5);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
    };
    request.URL = server.Url("/missing");
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitFor([&] { return nextDone && !request.Busy(); }, 20000));
    EXPECT_EQ(events, (std::vector<std::string>{"OnHTTPError", "OnDone"}));
    EXPECT_EQ(ReadFile(name), "the next file");
    std::filesystem::remove(name);
}

TEST(TransportHeaders, RangeExtraHeadersAndCacheFlags) {
    TTestHttpServer server([](const TReceivedRequest&) { return TTestResponse::Text("part", 206); });
    struct TCase {
        int32_t Start, End;
        const char* Range;
    };
    const TCase cases[] = {{0, 499, "bytes=0-499"}, {100, 0, "bytes=100-"}, {0, 0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Range);
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.SetAddHeaders({"X-One: 1", "X-Two: two"});
        request.Range.StartRange = c.Start;
        request.Range.EndRange = c.End;
        request.UseCache = c.Start != 0;
        request.URL = server.Url("/");
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Events, (TEvents{"OnAnyError", "OnHTTPError"}));
        EXPECT_EQ(log.ErrorCode, 206);
        const TReceivedRequest received = server.Requests().back();
        EXPECT_EQ(received.Header("X-One"), "1");
        EXPECT_EQ(received.Header("X-Two"), "two");
        EXPECT_EQ(received.Header("Range"), c.Range);
        EXPECT_EQ(received.Header("Pragma"), c.Start != 0 ? "" : "no-cache");
        EXPECT_EQ(received.Header("Cache-Control"), c.Start != 0 ? "" : "no-cache");
    }
    // A line that is not a header is refused before anything is sent.
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    const size_t before = server.RequestCount();
    request.SetAddHeaders({"not a header"});
    request.URL = server.Url("/");
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_EQ(log.Events, (TEvents{"OnAnyError", "OnHostUnreachable"}));
    EXPECT_EQ(server.RequestCount(), before);
}

TEST(TransportHeaders, CookiesAreKeptUnlessSwitchedOff) {
    TTestHttpServer server([](const TReceivedRequest& r) {
        auto response = TTestResponse::Text("cookie:" + r.Header("Cookie"));
        if (r.Path == "/set") response.Headers.push_back({"Set-Cookie", "transportjar=1; Path=/"});
        if (r.Path == "/set-off") response.Headers.push_back({"Set-Cookie", "offjar=1; Path=/"});
        return response;
    });
    struct TStep {
        const char* Path;
        bool UseCookies;
        const char* Body;
    };
    const TStep steps[] = {{"/set", true, "cookie:"},
                           {"/get", true, "cookie:transportjar=1"},
                           {"/get", false, "cookie:"},
                           {"/set-off", false, "cookie:"},
                           {"/get", true, "cookie:transportjar=1"}};
    THttpRequest first, second;
    int k = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Path);
        // Alternate components: the jar belongs to the process.
        THttpRequest& request = (k++ % 2) ? second : first;
        TEventLog log;
        log.Attach(request);
        request.UseCookies = step.UseCookies;
        request.URL = server.Url(step.Path);
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Body, step.Body);
    }
}

TEST(TransportTimeouts, ReceiveTimeoutEndsAStalledTransferOnlyWhenSet) {
    TTestHttpServer server([](const TReceivedRequest&) {
        auto response = TTestResponse::Text(std::string(100, 't'));
        response.BodyBytesToSend = 10;
        response.AfterPartial = TTestResponse::TAfterPartial::Stall;
        return response;
    });
    {
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.Timeouts.ReceiveTimeout = 300;
        request.URL = server.Url("/");
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Events, (TEvents{"OnAnyError", "OnConnLost"}));
        EXPECT_EQ(log.BytesRead, 10);
    }
    {
        // A connect time-out alone does not limit the transfer.
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.Timeouts.ConnectTimeout = 300;
        request.URL = server.Url("/");
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(server.WaitForStalls(2));
        EXPECT_FALSE(WaitForOutcome(request, log, 1500));
        server.ReleaseStalls();
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Events, (TEvents{"OnAnyError", "OnConnLost"}));
    }
}

TEST(TransportRedirect, FollowedLikeABrowserAndOnlyToTheWeb) {
    TTestHttpServer server([](const TReceivedRequest& r) {
        if (r.Path == "/302") return TTestResponse::Redirect(302, "/target");
        if (r.Path == "/307") return TTestResponse::Redirect(307, "/target");
        if (r.Path == "/file") return TTestResponse::Redirect(302, "file:///etc/passwd");
        if (r.Path == "/loop") return TTestResponse::Redirect(302, "/loop");
        return TTestResponse::Text(r.Method + " " + r.Body);
    });
    struct TCase {
        const char* Path;
        TEvents Events;
        const char* Body;
        int Redirects;
    };
    const TCase cases[] = {
        {"/302", {"OnDone"}, "GET ", 1},
        {"/307", {"OnDone"}, "POST k=v", 1},
        {"/file", {"OnAnyError", "OnHostUnreachable"}, nullptr, 0},
        {"/loop", {"OnAnyError", "OnHostUnreachable"}, nullptr, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        std::mutex mutex;
        std::vector<ByteString> redirects;
        std::vector<int32_t> statuses;
        const auto uiThread = std::this_thread::get_id();
        bool onWorker = true;
        request.OnRedirected = [&](QObject*, const ByteString& url) {
            std::lock_guard lock(mutex);
            redirects.push_back(url);
            onWorker = onWorker && std::this_thread::get_id() != uiThread;
        };
        request.OnStatus = [&](QObject*, int32_t code, const ByteString&) {
            std::lock_guard lock(mutex);
            statuses.push_back(code);
        };
        request.POSTData = "k=v";
        request.URL = server.Url(c.Path);
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Events, c.Events);
        if (c.Body) {
            EXPECT_EQ(log.Body, c.Body);
        }
        std::lock_guard lock(mutex);
        EXPECT_EQ(static_cast<int>(redirects.size()), c.Redirects);
        if (c.Redirects == 1) {
            EXPECT_EQ(redirects[0], server.Url("/target"));
        }
        EXPECT_TRUE(onWorker);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 110), c.Redirects);
    }
}

TEST(TransportStatus, StatusCallbackReportsTheStepsOnTheWorker) {
    TTestHttpServer server([](const TReceivedRequest&) {
        auto response = TTestResponse::Text("s");
        response.Close = true;
        return response;
    });
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    std::mutex mutex;
    std::vector<std::pair<int32_t, ByteString>> statuses;
    request.OnStatus = [&](QObject* sender, int32_t code, const ByteString& text) {
        EXPECT_EQ(sender, &request);
        std::lock_guard lock(mutex);
        statuses.push_back({code, text});
    };
    request.URL = server.Url("/");
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    std::lock_guard lock(mutex);
    const std::vector<std::pair<int32_t, ByteString>> expected = {
        {10, "Resolving name"},     {11, "Name resolved"},    {20, "Connecting to server"},
        {21, "Connected"},          {30, "Sending Request"},  {31, "Request sent"},
        {40, "Receiving response"}, {41, "Response received"}};
    ASSERT_GE(statuses.size(), expected.size());
    EXPECT_EQ(std::vector(statuses.begin(), statuses.begin() + expected.size()), expected);
}

TEST(TransportTls, CertificatesAndHostNamesAreVerified) {
    TTestHttpsServer server(
        [](const TReceivedRequest& r) { return TTestResponse::Text("secure " + r.Path); });
    struct TCase {
        const char* Name;
        bool Trusted;
        std::string Url;
        TEvents Events;
    };
    const TCase cases[] = {
        {"unknown authority", false, server.Url("/a"), {"OnAnyError", "OnHostUnreachable"}},
        {"trusted", true, server.Url("/b"), {"OnDone"}},
        {"name mismatch",
         true,
         "https://127.0.0.1:" + std::to_string(server.Port()) + "/c",
         {"OnAnyError", "OnHostUnreachable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        inet::SetTrustedCertificateFile(c.Trusted ? server.CertificateFile() : "");
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.URL = c.Url;
        request.POSTData = "x=1";
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Events, c.Events);
        if (c.Events.front() == "OnDone") {
            EXPECT_EQ(log.Body, "secure /b");
        }
    }
    inet::SetTrustedCertificateFile("");
}

TEST(TransportLogin, LoginInfoRoundTripAndLimits) {
    struct TCase {
        std::string User, Password;
    };
    const TCase cases[] = {
        {"", ""}, {"alice", "secret"}, {"", "only-password"}, {std::string(200, 'u'), "pw"}};
    for (const auto& c : cases) {
        TLoginComponent writer;
        writer.Username = c.User;
        writer.Password = c.Password;
        const ByteString stored = writer.LoginInfo();
        EXPECT_EQ(writer.LoginInfoStored(), !c.User.empty() || !c.Password.empty());
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(static_cast<uint8_t>(stored[0]), stored.size() - 1);
        EXPECT_EQ(stored.find(c.User.empty() ? "\x01\x02" : c.User), ByteString::npos);
        TLoginComponent reader;
        reader.SetLoginInfo(stored);
        EXPECT_EQ(reader.Username, c.User);
        EXPECT_EQ(reader.Password, c.Password);
    }
    TLoginComponent big;
    big.Username = std::string(300, 'x');
    big.Password = "p";
    EXPECT_EQ(big.LoginInfo().size(), 256u);
}

TEST(TransportThread, PriorityIsKeptAcrossWorkers) {
    TTestHttpServer server([](const TReceivedRequest&) { return TTestResponse::Text("p"); });
    THttpRequest request;
    EXPECT_EQ(request.ThreadPriority(), tpNormal);
    request.SetThreadPriority(tpLower);
    EXPECT_EQ(request.ThreadPriority(), tpLower);
    TThreadPriority inside = tpNormal;
    request.OnProgress = [&](QObject*, const ByteString&, int32_t, int32_t, int32_t, int32_t, uint8_t, float,
                             TStream*) { inside = request.ThreadPriority(); };
    TEventLog log;
    log.Attach(request);
    request.URL = server.Url("/");
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_EQ(inside, tpLower);
    EXPECT_EQ(request.ThreadPriority(), tpLower);
}
