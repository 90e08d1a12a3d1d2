// vor17000-server as a process: every method on both databases, and bad or hostile
// requests each answered rightly while the server goes on serving and the data stays.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/backends.h"
#include "testkit/server_process.h"

using Json = nlohmann::json;
using testing_support::Backend;
using testing_support::RawHttpConnection;
using testing_support::RpcPost;

namespace {

class AppServerProcess : public ::testing::TestWithParam<Backend> {
protected:
    AppServerProcess() : database(GetParam()) {
        database.LoadDemo();
        server = std::make_unique<testing_support::ServerProcess>(database.Url());
    }

    Json Call(const std::string& method, const Json& params) {
        RawHttpConnection connection(server->Port());
        const Json request = {{"jsonrpc", "2.0"}, {"id", 7}, {"method", method}, {"params", params}};
        const auto response = connection.Exchange(RpcPost(request.dump()));
        EXPECT_EQ(response.status, 200) << response.body;
        return Json::parse(response.body);
    }
    // The stored dates, to see that a bad request changed nothing.
    std::string Snapshot() {
        std::string out;
        for (const char* code : {"CTRL01", "CTRL03", "CTRL07"}) {
            out +=
                database
                    .QueryText(std::string("SELECT DTEMISCTNUNF FROM CTRLNUMENF WHERE CDCTRLNUMENF = '") + code + "'")
                    .value_or("null") +
                ";";
        }
        for (const char* code : {"0001", "0002"}) {
            out +=
                database
                    .QueryText(std::string("SELECT DTULTEMISLCE FROM LOCALEMISSAO WHERE CDLOCALEMIS = '") + code + "'")
                    .value_or("null") +
                ";";
        }
        return out + database.QueryText("SELECT COUNT(*) FROM SERIENF").value_or("?");
    }
    bool StillServing() {
        RawHttpConnection connection(server->Port());
        const auto response =
            connection.Exchange("GET /rpc/VOR17000.rdmDataEmissao HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        return response.status == 200;
    }

    testing_support::TestDatabase database;
    std::unique_ptr<testing_support::ServerProcess> server;
};

TEST_P(AppServerProcess, ConnectListsTheModulesMethods) {
    RawHttpConnection connection(server->Port());
    const auto response = connection.Exchange("GET /rpc/VOR17000.rdmDataEmissao HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_EQ(response.status, 200);
    const Json body = Json::parse(response.body);
    EXPECT_EQ(body["server"], "VOR17000.rdmDataEmissao");
    EXPECT_EQ(body["methods"],
              (Json{"GetSerieNF", "GetMaxData", "UpdateCtrlNumNF", "UpDtLocal", "GetHistorico", "GetDivergencias"}));
    const auto other = connection.Exchange("GET /rpc/VOR17000.rdmOutro HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(other.status, 404);
}

TEST_P(AppServerProcess, GetSerieNFReturnsThePacketInOrder) {
    const Json all = Call("GetSerieNF", {"01", "110042490114", "4587123", "", "T"});
    const Json& packet = all["result"];
    ASSERT_EQ(packet["columns"].size(), 7u);
    EXPECT_EQ(packet["columns"][0], (Json{{"name", "CDSERIE"}, {"type", "string"}, {"size", 5}}));
    EXPECT_EQ(packet["columns"][3], (Json{{"name", "DTEMISCTNUNF"}, {"type", "datetime"}}));
    std::vector<std::string> codes;
    for (const auto& row : packet["rows"]) codes.push_back(row[0]);
    // Series of other municipal registrations are left out; a null registration fits all.
    EXPECT_EQ(codes, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "L", "M", "MIN", "N"}));
    EXPECT_EQ(packet["rows"][0], (Json{"1", "NF-e série 1", "CTRL01", "2023-12-31T00:00:00", "S", "N", "N"}));
    EXPECT_TRUE(packet["rows"][2][3].is_null());
    EXPECT_TRUE(packet["rows"][8][2].is_null());  // series 9 has no numbering control

    const Json one = Call("GetSerieNF", {"01", "110042490114", "", "2", ""});
    ASSERT_EQ(one["result"]["rows"].size(), 1u);
    EXPECT_EQ(one["result"]["rows"][0][3], "2024-02-28T00:00:00");
    EXPECT_EQ(Call("GetSerieNF", {"01", "110042490114", "", "2 ", ""})["result"]["rows"].size(), 0u);
    EXPECT_EQ(Call("GetSerieNF", {"02", "110042490114", "", "1", ""})["result"]["rows"].size(), 0u);
    EXPECT_EQ(Call("GetSerieNF", {"03", "", "", "", "T"})["result"]["rows"].size(), 0u);
}

TEST_P(AppServerProcess, GetMaxDataGivesTheLatestInvoiceWithItsTime) {
    EXPECT_EQ(
        Call("GetMaxData", {"CTRL03"})["result"],
        (Json{{"columns", {{{"name", "DTEMISSAO"}, {"type", "datetime"}}}}, {"rows", {{"2024-05-15T14:30:00"}}}}));
    const Json none = Call("GetMaxData", {"CTRL04"})["result"];
    ASSERT_EQ(none["rows"].size(), 1u);
    EXPECT_TRUE(none["rows"][0][0].is_null());
}

TEST_P(AppServerProcess, StoresWriteTheDateAndAnswerNull) {
    const Json control = Call("UpdateCtrlNumNF", {"2025-01-02T00:00:00", "CTRL03"});
    EXPECT_TRUE(control.contains("result") && control["result"].is_null()) << control;
    EXPECT_EQ(database.QueryText("SELECT DTEMISCTNUNF FROM CTRLNUMENF WHERE CDCTRLNUMENF = 'CTRL03'"),
              "2025-01-02 00:00:00");
    const Json location = Call("UpDtLocal", {"2025-03-04T10:20:30", "0002"});
    EXPECT_TRUE(location["result"].is_null()) << location;
    EXPECT_EQ(database.QueryText("SELECT DTULTEMISLCE FROM LOCALEMISSAO WHERE CDLOCALEMIS = '0002'"),
              "2025-03-04 10:20:30");
    // Milliseconds are taken, and kept to the second as every stored date is.
    EXPECT_TRUE(Call("UpDtLocal", {"2025-03-05T10:20:30.250", "0002"})["result"].is_null());
    EXPECT_EQ(database.QueryText("SELECT DTULTEMISLCE FROM LOCALEMISSAO WHERE CDLOCALEMIS = '0002'"),
              "2025-03-05 10:20:30");
    // The stored date comes back in the next packet.
    EXPECT_EQ(Call("GetSerieNF", {"01", "110042490114", "", "3", ""})["result"]["rows"][0][3], "2025-01-02T00:00:00");
}

struct BadRequest {
    const char* what;
    std::string bytes;
    int http_status;
    int rpc_code;  // 0: no JSON-RPC error expected
};

TEST_P(AppServerProcess, BadAndHostileRequestsGetTheRightAnswerAndChangeNothing) {
    const std::string before = Snapshot();
    auto rpc = [](const std::string& body) { return RpcPost(body); };
    auto call = [](const std::string& method, const std::string& params) {
        return RpcPost(R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":)" + params + "}");
    };
    const std::vector<BadRequest> cases = {
        {"malformed JSON", rpc("{\"jsonrpc\":"), 200, -32700},
        {"invalid UTF-8", rpc("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xff\xfe\"}"), 200, -32700},
        {"empty body", rpc(""), 200, -32700},
        {"a number", rpc("42"), 200, -32600},
        {"no jsonrpc", rpc(R"({"id":1,"method":"GetMaxData","params":["CTRL01"]})"), 200, -32600},
        {"jsonrpc 1.0", rpc(R"({"jsonrpc":"1.0","id":1,"method":"GetMaxData","params":["CTRL01"]})"), 200, -32600},
        {"no method", rpc(R"({"jsonrpc":"2.0","id":1,"params":[]})"), 200, -32600},
        {"method a number", rpc(R"({"jsonrpc":"2.0","id":1,"method":5})"), 200, -32600},
        {"id an object", rpc(R"({"jsonrpc":"2.0","id":{},"method":"GetMaxData","params":["CTRL01"]})"), 200, -32600},
        {"empty batch", rpc("[]"), 200, -32600},
        {"unknown method", call("DropTables", "[]"), 200, -32601},
        {"named params", rpc(R"({"jsonrpc":"2.0","id":1,"method":"GetMaxData","params":{"c":"CTRL01"}})"), 200, -32602},
        {"params a string", call("GetMaxData", "\"CTRL01\""), 200, -32602},
        {"too few", call("GetSerieNF", R"(["01","110042490114","",""])"), 200, -32602},
        {"too many", call("GetSerieNF", R"(["01","110042490114","","","T","x"])"), 200, -32602},
        {"a number for a text", call("GetSerieNF", R"([1,"110042490114","","","T"])"), 200, -32602},
        {"null for a text", call("GetMaxData", "[null]"), 200, -32602},
        {"no params", call("GetMaxData", "[]"), 200, -32602},
        {"date that does not exist", call("UpdateCtrlNumNF", R"(["2024-02-30T00:00:00","CTRL01"])"), 200, -32602},
        {"date as a number", call("UpdateCtrlNumNF", R"([45000,"CTRL01"])"), 200, -32602},
        {"date in another format", call("UpDtLocal", R"(["31/12/2024","0001"])"), 200, -32602},
        // The wire takes one form only, so no date is ever taken for what the client did not mean.
        {"date without its time", call("UpDtLocal", R"(["2024-12-31","0001"])"), 200, -32602},
        {"a blank for the T", call("UpDtLocal", R"(["2024-12-31 00:00:00","0001"])"), 200, -32602},
        {"a one-digit hour", call("UpDtLocal", R"(["2024-12-31T9:00:00","0001"])"), 200, -32602},
        {"no seconds", call("UpDtLocal", R"(["2024-12-31T09:00","0001"])"), 200, -32602},
        {"nine fractional digits", call("UpDtLocal", R"(["2024-12-31T09:00:00.123456789","0001"])"), 200, -32602},
        {"two fractional digits", call("UpDtLocal", R"(["2024-12-31T09:00:00.12","0001"])"), 200, -32602},
        {"a time zone", call("UpDtLocal", R"(["2024-12-31T09:00:00Z","0001"])"), 200, -32602},
        {"hour 24", call("UpDtLocal", R"(["2024-12-31T24:00:00","0001"])"), 200, -32602},
        {"date and code swapped", call("UpdateCtrlNumNF", R"(["CTRL01","2024-12-31T00:00:00"])"), 200, -32602},
        {"unknown control", call("UpdateCtrlNumNF", R"(["2024-12-31T00:00:00","NOPE"])"), 200, -32000},
        {"unknown location", call("UpDtLocal", R"(["2024-12-31T00:00:00","9999"])"), 200, -32000},
        {"SQL as a control", call("UpdateCtrlNumNF", R"(["2024-12-31T00:00:00","' OR '1'='1"])"), 200, -32000},
        {"SQL as a location", call("UpDtLocal", R"(["2024-12-31T00:00:00","0001'; DELETE FROM LOCALEMISSAO; --"])"),
         200, -32000},
        {"oversized body", rpc(std::string(70000, ' ')), 413, 0},
        {"unknown module", RpcPost("{}", "/rpc/VOR99999.rdmOutro"), 404, 0},
        {"unknown path", RpcPost("{}", "/admin"), 404, 0},
        {"PUT", "PUT /rpc/VOR17000.rdmDataEmissao HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", 405, 0},
        {"not HTTP", "HELLO THERE\r\n\r\n", 400, 0},
        {"deep nesting (a batch of one bad request)", rpc(std::string(30000, '[') + std::string(30000, ']')), 200,
         -32600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpConnection connection(server->Port());
        const auto response = connection.Exchange(c.bytes);
        EXPECT_EQ(response.status, c.http_status) << response.body;
        if (c.rpc_code != 0) {
            Json body = Json::parse(response.body, nullptr, false);
            ASSERT_FALSE(body.is_discarded()) << response.body;
            if (body.is_array()) body = body.at(0);  // a batch answers a list
            EXPECT_EQ(body["error"]["code"], c.rpc_code) << response.body;
            EXPECT_TRUE(body["error"]["message"].is_string());
        }
        ASSERT_TRUE(StillServing());
    }
    EXPECT_EQ(Snapshot(), before);
}

TEST_P(AppServerProcess, HealthAndMetricsTellAnAdministratorHowTheServerIs) {
    Call("GetMaxData", {"CTRL01"});
    Call("GetMaxData", {std::string("NADA\0", 5)});
    RawHttpConnection connection(server->Port());
    const auto health = connection.Exchange("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, R"({"status":"ok"})");
    const auto metrics = connection.Exchange("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_EQ(metrics.status, 200);
    EXPECT_NE(metrics.headers.find("text/plain; version=0.0.4"), std::string::npos);
    for (const char* line : {"vor17000_requests_total{method=\"GetMaxData\",outcome=\"ok\"} 1",
                             "vor17000_requests_total{method=\"GetMaxData\",outcome=\"-32602\"} 1",
                             "vor17000_request_duration_seconds_count{method=\"GetMaxData\"} 2",
                             "vor17000_open_connections ", "vor17000_database_up 1"}) {
        EXPECT_NE(metrics.body.find(line), std::string::npos) << line << "\n" << metrics.body;
    }
}

// The histogram's sum adds the sizes of the groups committed, so it agrees with its buckets
// even when a group held a store of an unknown code (committed, but nothing stored).
TEST_P(AppServerProcess, TheCommitGroupSumAddsGroupSizesNotStores) {
    EXPECT_TRUE(Call("UpdateCtrlNumNF", {"2025-01-02T00:00:00", "CTRL03"}).contains("result"));
    EXPECT_EQ(Call("UpdateCtrlNumNF", {"2025-01-02T00:00:00", "NADA"})["error"]["code"], -32000);
    RawHttpConnection connection(server->Port());
    const std::string metrics = connection.Exchange("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").body;
    for (const char* line : {"\nvor17000_stores_total 1\n", "\nvor17000_commit_group_size_bucket{le=\"+Inf\"} 2\n",
                             "\nvor17000_commit_group_size_sum 2\n", "\nvor17000_commit_group_size_count 2\n"}) {
        EXPECT_NE(metrics.find(line), std::string::npos) << line << metrics;
    }
}

TEST_P(AppServerProcess, AnOversizedBodySentWholeStillGetsItsAnswer) {
    // As most client libraries do: the whole body goes out without waiting for "100 Continue".
    RawHttpConnection connection(server->Port());
    EXPECT_TRUE(connection.Send(RpcPost(std::string(3 * 1024 * 1024, ' '))));
    EXPECT_EQ(connection.Receive().status, 413);
    EXPECT_TRUE(StillServing());
}

TEST_P(AppServerProcess, SqlAsCodesIsPlainData) {
    for (const char* code : {"' OR '1'='1", "1'; DROP TABLE SERIENF; --", "%", "T"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Call("GetSerieNF", {"01", "110042490114", "", code, ""})["result"]["rows"].size(), 0u);
        EXPECT_TRUE(Call("GetMaxData", {code})["result"]["rows"][0][0].is_null());
    }
    EXPECT_EQ(database.QueryText("SELECT COUNT(*) FROM SERIENF"), "15");
}

TEST_P(AppServerProcess, BatchesAndNotifications) {
    RawHttpConnection connection(server->Port());
    const auto batch = connection.Exchange(
        RpcPost(R"([{"jsonrpc":"2.0","id":1,"method":"GetMaxData","params":["CTRL03"]},)"
                R"({"jsonrpc":"2.0","id":2,"method":"Nada","params":[]},)"
                R"({"jsonrpc":"2.0","method":"UpDtLocal","params":["2025-05-05T00:00:00","0001"]}])"));
    const Json answers = Json::parse(batch.body);
    ASSERT_EQ(answers.size(), 2u);  // the notification gets no answer
    EXPECT_EQ(answers[0]["id"], 1);
    EXPECT_EQ(answers[1]["error"]["code"], -32601);
    EXPECT_EQ(database.QueryText("SELECT DTULTEMISLCE FROM LOCALEMISSAO WHERE CDLOCALEMIS = '0001'"),
              "2025-05-05 00:00:00");
    const auto notification =
        connection.Exchange(RpcPost(R"({"jsonrpc":"2.0","method":"GetMaxData","params":["CTRL03"]})"));
    EXPECT_EQ(notification.status, 204);
}

TEST_P(AppServerProcess, KeepAliveServesManyRequestsOnOneConnection) {
    RawHttpConnection connection(server->Port());
    for (int i = 0; i < 20; ++i) {
        const auto response = connection.Exchange(RpcPost(R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                                                          R"(,"method":"GetMaxData","params":["CTRL01"]})"));
        ASSERT_EQ(response.status, 200);
        EXPECT_EQ(Json::parse(response.body)["id"], i);
        EXPECT_FALSE(response.closed);
    }
}

TEST_P(AppServerProcess, InternalFailuresLeakNoSqlPathOrDriverText) {
    database.Execute("DROP TABLE NOTAFISCAL");
    const Json answer = Call("GetMaxData", {"CTRL01"});
    ASSERT_TRUE(answer.contains("error"));
    const std::string message = answer["error"]["message"];
    EXPECT_EQ(message, "Erro interno do servidor de aplicação.");
    const std::string all = answer.dump();
    for (const char* secret : {"NOTAFISCAL", "notafiscal", "SELECT", "sqlite", "soci", "/tmp", "relation"}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    }
    EXPECT_TRUE(StillServing());
    // The administrator's log says what the client was not told.
    const std::string log = server->Log();
    EXPECT_NE(log.find("vor17000-server: GetMaxData: "), std::string::npos) << log;
}

TEST_P(AppServerProcess, LogsOneLinePerRequestAndStopsCleanlyOnSigterm) {
    Call("GetMaxData", {"CTRL01"});
    Call("Nada", Json::array());
    EXPECT_EQ(server->Stop(SIGTERM), 0);
    const std::string log = server->Log();
    EXPECT_NE(log.find("GetMaxData "), std::string::npos) << log;
    EXPECT_NE(log.find(" ms ok"), std::string::npos) << log;
    EXPECT_NE(log.find("Nada "), std::string::npos) << log;
    EXPECT_NE(log.find("error -32601"), std::string::npos) << log;
    EXPECT_NE(log.find("encerrado"), std::string::npos) << log;
}

TEST_P(AppServerProcess, IdleConnectionsDoNotDelayAnActiveClient) {
    // One worker thread, many idle keep-alive connections.
    testing_support::ServerProcess single(database.Url(), {"--threads", "1", "--quiet"});
    std::vector<std::unique_ptr<RawHttpConnection>> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<RawHttpConnection>(single.Port()));
        ASSERT_TRUE(idle.back()->Open());
    }
    // Some have started a request and stalled half-way.
    for (int i = 0; i < 20; ++i)
        idle[static_cast<std::size_t>(i)]->Send("POST /rpc/VOR17000.rdmDataEmissao HTTP/1.1\r\n");
    RawHttpConnection active(single.Port());
    for (int i = 0; i < 10; ++i) {
        const auto response =
            active.Exchange(RpcPost(R"({"jsonrpc":"2.0","id":1,"method":"GetMaxData","params":["CTRL01"]})"), 2000);
        ASSERT_EQ(response.status, 200);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, AppServerProcess, testing_support::AllBackends(), testing_support::BackendName);

// ---- data as other programs write it

class ForeignData : public ::testing::TestWithParam<Backend> {
protected:
    ForeignData() : database(GetParam()) { database.LoadDemo(); }
    Json Call(const std::string& method, const Json& params) { return Call(database, method, params); }
    Json Call(testing_support::TestDatabase& served, const std::string& method, const Json& params) {
        if (!server)
            server =
                std::make_unique<testing_support::ServerProcess>(served.Url(), std::vector<std::string>{"--quiet"});
        RawHttpConnection connection(server->Port());
        const Json request = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
        return Json::parse(connection.Exchange(RpcPost(request.dump())).body);
    }
    Json LatestInvoice(const std::string& control) { return Call("GetMaxData", {control})["result"]["rows"][0][0]; }

    testing_support::TestDatabase database;
    std::unique_ptr<testing_support::ServerProcess> server;
};

struct DateForm {
    const char* stored;
    const char* read;
};

TEST_P(ForeignData, DatesInEveryCommonTextFormAreRead) {
    if (GetParam() != Backend::SQLite) GTEST_SKIP() << "a typed column keeps no text form";
    const DateForm forms[] = {
        {"2024-04-01", "2024-04-01T00:00:00"},
        {"2024-04-01 09:15", "2024-04-01T09:15:00"},
        {"2024-04-01T09:15:00", "2024-04-01T09:15:00"},
        {"2024-04-01 09:15:00.123456", "2024-04-01T09:15:00.123"},  // what now() writes
        {"2024-04-01T09:15:00.5", "2024-04-01T09:15:00.500"},
        {"2024-04-01 23:59:59.999999999", "2024-04-01T23:59:59.999"},  // cut, never rounded up
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.stored);
        database.Execute(std::string("UPDATE NOTAFISCAL SET DTEMISSAO = '") + form.stored +
                         "' WHERE CDCTRLNUMENF = 'CTRL03'");
        database.Execute(std::string("UPDATE CTRLNUMENF SET DTEMISCTNUNF = '") + form.stored +
                         "' WHERE CDCTRLNUMENF = 'CTRL01'");
        EXPECT_EQ(LatestInvoice("CTRL03"), form.read);
        EXPECT_EQ(Call("GetSerieNF", {"01", "110042490114", "", "1", ""})["result"]["rows"][0][3], form.read);
    }
}

// Empty text where a date belongs is no date, as the host's own queries read it.
TEST_P(ForeignData, EmptyTextIsNoDate) {
    if (GetParam() != Backend::SQLite) GTEST_SKIP() << "a typed column holds no text";
    database.Execute("UPDATE CTRLNUMENF SET DTEMISCTNUNF = '' WHERE CDCTRLNUMENF = 'CTRL01'");
    database.Execute("INSERT INTO NOTAFISCAL VALUES ('CTRL03', 3, '')");
    EXPECT_TRUE(Call("GetSerieNF", {"01", "110042490114", "", "1", ""})["result"]["rows"][0][3].is_null());
    EXPECT_EQ(LatestInvoice("CTRL03"), "2024-05-15T14:30:00");
    std::map<std::string, Json> rows;
    const Json drift = Call("GetDivergencias", Json::array());
    for (const Json& row : drift["result"]["rows"]) rows[row[0]] = row;
    EXPECT_EQ(rows["CTRL01"], (Json{"CTRL01", nullptr, "2023-12-31T00:00:00", "sem data"})) << drift;
}

TEST_P(ForeignData, TimestampTimestamptzAndDateColumnsAreRead) {
    if (GetParam() != Backend::PostgreSQL) GTEST_SKIP() << "SQLite has no column types of its own";
    database.Execute("ALTER TABLE NOTAFISCAL ALTER COLUMN DTEMISSAO TYPE timestamptz");
    database.Execute("ALTER TABLE CTRLNUMENF ALTER COLUMN DTEMISCTNUNF TYPE date");
    database.Execute("UPDATE NOTAFISCAL SET DTEMISSAO = '2024-04-01 09:15:00.123456' WHERE CDCTRLNUMENF = 'CTRL03'");
    database.Execute("UPDATE NOTAFISCAL SET DTEMISSAO = now() WHERE CDCTRLNUMENF = 'CTRL06'");
    database.Execute("UPDATE CTRLNUMENF SET DTEMISCTNUNF = '2024-02-28' WHERE CDCTRLNUMENF = 'CTRL01'");
    EXPECT_EQ(LatestInvoice("CTRL03"), "2024-04-01T09:15:00.123");
    EXPECT_TRUE(LatestInvoice("CTRL06").is_string());
    EXPECT_EQ(Call("GetSerieNF", {"01", "110042490114", "", "1", ""})["result"]["rows"][0][3], "2024-02-28T00:00:00");
    // A store into a date column keeps the day.
    EXPECT_TRUE(Call("UpdateCtrlNumNF", {"2024-03-01T00:00:00", "CTRL01"}).contains("result"));
    EXPECT_EQ(Call("GetSerieNF", {"01", "110042490114", "", "1", ""})["result"]["rows"][0][3], "2024-03-01T00:00:00");
    // timestamp with microseconds, from now().
    database.Execute("ALTER TABLE NOTAFISCAL ALTER COLUMN DTEMISSAO TYPE timestamp");
    server.reset();  // statements prepared on the old column type are gone with their server
    database.Execute("UPDATE NOTAFISCAL SET DTEMISSAO = '2024-04-01 09:15:00.654321' WHERE CDCTRLNUMENF = 'CTRL03'");
    EXPECT_EQ(LatestInvoice("CTRL03"), "2024-04-01T09:15:00.654");
}

TEST_P(ForeignData, AnUnreadableDateIsAnApplicationErrorNamingWhere) {
    if (GetParam() != Backend::SQLite) GTEST_SKIP() << "a typed column holds no unreadable date";
    database.Execute("UPDATE NOTAFISCAL SET DTEMISSAO = 'amanhã' WHERE CDCTRLNUMENF = 'CTRL03'");
    database.Execute("UPDATE CTRLNUMENF SET DTEMISCTNUNF = '31/12/2023' WHERE CDCTRLNUMENF = 'CTRL01'");
    const Json max = Call("GetMaxData", {"CTRL03"});
    EXPECT_EQ(max["error"]["code"], -32000) << max;
    EXPECT_EQ(max["error"]["message"], "Data ilegível gravada na tabela NOTAFISCAL para o código 'CTRL03'.");
    const Json serie = Call("GetSerieNF", {"01", "110042490114", "", "1", ""});
    EXPECT_EQ(serie["error"]["code"], -32000) << serie;
    EXPECT_EQ(serie["error"]["message"], "Data ilegível gravada na tabela CTRLNUMENF para o código 'CTRL01'.");
    // The rest is served as before, by the same workers.
    EXPECT_EQ(LatestInvoice("CTRL07"), "2024-03-12T00:00:00");
    EXPECT_TRUE(Call("UpdateCtrlNumNF", {"2024-01-05T00:00:00", "CTRL03"}).contains("result"));
}

// Invoices of CTRL03 as other programs write them, the server's clock in `zone`, and the one
// that is latest by its date and time (texts sort otherwise: a "T" after a blank, "9:15" after
// "10:00", a zone not at all).
struct LatestInvoiceCase {
    const char* what;
    const char* zone;
    std::vector<const char*> invoices;
    const char* latest;
    const char* verdict;  // of CTRL03 in the drift report, its last date being 15/05/2024
};

TEST_P(ForeignData, TheLatestInvoiceIsChosenByItsDateAndTimeNotByItsText) {
    const LatestInvoiceCase cases[] = {
        {"a zone west of UTC",
         "UTC",
         {"2024-05-15 23:30:00", "2024-05-15 23:00:00-03:00"},
         "2024-05-16T02:00:00",
         "atrasado"},
        {"a T and a blank", "UTC", {"2024-05-15 22:00:00", "2024-05-15T10:00:00"}, "2024-05-15T22:00:00", "ok"},
        {"a one-digit hour", "UTC", {"2024-05-15 10:00:00", "2024-05-15 9:15"}, "2024-05-15T10:00:00", "ok"},
        {"a clock ahead of UTC",
         "Asia/Tokyo",
         {"2024-05-16 08:00:00", "2024-05-15 23:00:00-03:00"},
         "2024-05-16T11:00:00",
         "atrasado"},
        {"a clock behind UTC",
         "America/Sao_Paulo",
         {"2024-05-15 23:30:00", "2024-05-16 01:00:00+00:00"},
         "2024-05-15T23:30:00",
         "ok"},
    };
    // A PostgreSQL column that keeps zones; there a text without one is in the writer's zone.
    if (GetParam() == Backend::PostgreSQL)
        database.Execute("ALTER TABLE NOTAFISCAL ALTER COLUMN DTEMISSAO TYPE timestamptz");
    database.Execute("UPDATE CTRLNUMENF SET DTEMISCTNUNF = '2024-05-15 00:00:00' WHERE CDCTRLNUMENF = 'CTRL03'");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (GetParam() == Backend::PostgreSQL) database.Execute(std::string("SET TIME ZONE '") + c.zone + "'");
        database.Execute("DELETE FROM NOTAFISCAL WHERE CDCTRLNUMENF = 'CTRL03'");
        for (std::size_t i = 0; i < c.invoices.size(); ++i) {
            database.Execute("INSERT INTO NOTAFISCAL VALUES ('CTRL03', " + std::to_string(i + 1) + ", '" +
                             c.invoices[i] + "')");
        }
        server = std::make_unique<testing_support::ServerProcess>(
            database.Url(), std::vector<std::string>{"--quiet"}, testing_support::ProcessSettings{.time_zone = c.zone});
        EXPECT_EQ(LatestInvoice("CTRL03"), std::string(c.latest));
        const Json drift = Call("GetDivergencias", Json::array());
        bool listed = false;
        for (const Json& row : drift["result"]["rows"]) {
            if (row[0] != "CTRL03") continue;
            listed = true;
            EXPECT_EQ(row[2], std::string(c.latest));
            EXPECT_EQ(row[3], std::string(c.verdict));
        }
        EXPECT_TRUE(listed) << drift;
    }
}

// An invoice date in no form the server reads might be the latest: GetMaxData says so rather
// than guess, and the drift report gives that control its own verdict and lists the rest.
TEST_P(ForeignData, AnUnreadableInvoiceDateIsNamedAndTheDriftReportStillListsEveryControl) {
    if (GetParam() == Backend::SQLite) {
        database.Execute("INSERT INTO NOTAFISCAL VALUES ('CTRL03', 3, '15/05/2024')");  // sorts before every ISO text
    } else {
        database.Execute("INSERT INTO NOTAFISCAL VALUES ('CTRL03', 3, 'infinity')");  // a timestamp, but no date
    }
    const Json max = Call("GetMaxData", {"CTRL03"});
    EXPECT_EQ(max["error"]["code"], -32000) << max;
    EXPECT_EQ(max["error"]["message"], "Data ilegível gravada na tabela NOTAFISCAL para o código 'CTRL03'.");
    const Json drift = Call("GetDivergencias", Json::array());
    ASSERT_TRUE(drift.contains("result")) << drift;
    std::map<std::string, Json> rows;
    for (const Json& row : drift["result"]["rows"]) rows[row[0]] = row;
    EXPECT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows["CTRL03"], (Json{"CTRL03", nullptr, nullptr, "ilegível"}));
    EXPECT_EQ(rows["CTRL09"][3], "atrasado");
    const auto report = testing_support::RunServerBinary({"--check-dates", "--db", database.Url()});
    EXPECT_EQ(report.exit_code, 1) << report.output;
    EXPECT_NE(report.output.find("CTRL03\t-\t-\tilegível\n"), std::string::npos) << report.output;
    EXPECT_NE(report.output.find("CTRL01\t31/12/2023\t31/12/2023\tok\n"), std::string::npos) << report.output;
    // The other controls are served as before.
    EXPECT_EQ(LatestInvoice("CTRL07"), "2024-03-12T00:00:00");
}

TEST_P(ForeignData, AnOlderSqliteDatabaseGetsTheIndexOfInvoicesByTheirDate) {
    if (GetParam() != Backend::SQLite) GTEST_SKIP() << "PostgreSQL compares its typed column by value";
    const std::string index =
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'IX_NOTAFISCAL_VALOR'";
    database.Execute("DROP INDEX IX_NOTAFISCAL_VALOR");
    ASSERT_EQ(database.QueryText(index), "0");
    EXPECT_EQ(LatestInvoice("CTRL03"), "2024-05-15T14:30:00");  // the server made it at its start
    EXPECT_EQ(database.QueryText(index), "1");
}

TEST_P(ForeignData, TextInWindows1252IsDecoded) {
    // A database that keeps bytes as they come, with "Série Única" as an older system wrote it.
    testing_support::TestDatabase bytes(GetParam(), testing_support::TextEncoding::AnyBytes);
    const std::string description = bytes.TextOfBytes("S\xE9rie \xDAnica");
    bytes.Execute("INSERT INTO CTRLNUMENF VALUES ('C1', 'Controle', NULL)");
    bytes.Execute("INSERT INTO SERIENF VALUES ('01', 'I1', NULL, '1', " + description + ", 'C1', 'S', 'N', 'N')");
    const Json rows = Call(bytes, "GetSerieNF", {"01", "I1", "", "1", ""})["result"]["rows"];
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], "Série Única");
}

// Codes an older system wrote in Windows-1252 come out decoded; sent back as the screen shows
// them, they find their rows: every read and store asks again in that code page when a code
// beyond ASCII finds nothing, and the history keeps the code as the table does.
TEST_P(ForeignData, CodesInTheOldCodePageAreFoundByTheirDecodedText) {
    testing_support::TestDatabase bytes(GetParam(), testing_support::TextEncoding::AnyBytes);
    const std::string control = bytes.TextOfBytes("C\xC7" "1");  // "CÇ1"
    bytes.Execute("INSERT INTO CTRLNUMENF VALUES (" + control + ", 'Antigo', '2024-08-01')");
    bytes.Execute("INSERT INTO SERIENF VALUES ('01', 'I1', NULL, " + bytes.TextOfBytes("S\xC9") + ", 'Serie', " +
                  control + ", 'S', 'N', 'N')");  // series "SÉ"
    bytes.Execute("INSERT INTO NOTAFISCAL VALUES (" + control + ", 1, '2024-08-20 10:00:00')");
    const std::string location = bytes.TextOfBytes("S\xC3O1");  // "SÃO1"
    bytes.Execute("INSERT INTO LOCALEMISSAO VALUES (" + location + ", 'Antiga', NULL)");

    const Json series = Call(bytes, "GetSerieNF", {"01", "I1", "", "SÉ", ""});
    ASSERT_EQ(series["result"]["rows"].size(), 1u) << series;
    EXPECT_EQ(series["result"]["rows"][0][2], "CÇ1");
    EXPECT_EQ(series["result"]["rows"][0][3], "2024-08-01T00:00:00");
    EXPECT_EQ(Call(bytes, "GetMaxData", {"CÇ1"})["result"]["rows"][0][0], "2024-08-20T10:00:00");
    EXPECT_TRUE(Call(bytes, "UpdateCtrlNumNF", {"2024-08-21T00:00:00", "CÇ1"}).contains("result"));
    EXPECT_TRUE(Call(bytes, "UpDtLocal", {"2024-08-22T00:00:00", "SÃO1"}).contains("result"));
    EXPECT_EQ(bytes.QueryText("SELECT DTEMISCTNUNF FROM CTRLNUMENF WHERE CDCTRLNUMENF = " + control),
              "2024-08-21 00:00:00");
    EXPECT_EQ(bytes.QueryText("SELECT DTULTEMISLCE FROM LOCALEMISSAO WHERE CDLOCALEMIS = " + location),
              "2024-08-22 00:00:00");
    const Json history = Call(bytes, "GetHistorico", {"CTRLNUMENF", "CÇ1", 10});
    ASSERT_EQ(history["result"]["rows"].size(), 1u) << history;
    EXPECT_EQ(history["result"]["rows"][0][2], "CÇ1");
    EXPECT_EQ(history["result"]["rows"][0][3], "2024-08-01T00:00:00");
    const Json unknown = Call(bytes, "UpdateCtrlNumNF", {"2024-08-21T00:00:00", "CÇ9"});
    EXPECT_EQ(unknown["error"]["message"], "Controle de numeração de NF 'CÇ9' não cadastrado.") << unknown;
}

// A database that keeps only UTF-8 holds no key in another code page, and is never asked in one.
TEST_P(ForeignData, AnUnknownCodeBeyondAsciiIsUnknownOnADatabaseOfUtf8) {
    EXPECT_EQ(Call("UpdateCtrlNumNF", {"2024-08-21T00:00:00", "CÇ9"})["error"]["message"],
              "Controle de numeração de NF 'CÇ9' não cadastrado.");
    EXPECT_EQ(Call("UpDtLocal", {"2024-08-21T00:00:00", "SÃO9"})["error"]["message"],
              "Local de emissão 'SÃO9' não cadastrado.");
    EXPECT_TRUE(Call("GetMaxData", {"CÇ9"})["result"]["rows"][0][0].is_null());
    EXPECT_EQ(Call("GetSerieNF", {"01", "110042490114", "", "SÉ", ""})["result"]["rows"].size(), 0u);
    EXPECT_EQ(Call("GetHistorico", {"CTRLNUMENF", "CÇ9", 10})["result"]["rows"].size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, ForeignData, testing_support::AllBackends(), testing_support::BackendName);

TEST(AppServerStart, DemoDataFillsAnEmptyDatabaseOnceAndServesIt) {
    testing_support::TestDatabase database(Backend::SQLite);
    {
        testing_support::ServerProcess server(database.Url(), {"--demo-data"});
        RawHttpConnection connection(server.Port());
        const auto answer = connection.Exchange(
            RpcPost(R"({"jsonrpc":"2.0","id":1,"method":"GetSerieNF","params":["01","110042490114","","","T"]})"));
        EXPECT_EQ(Json::parse(answer.body)["result"]["rows"].size(), 12u);  // those of no municipal registration
    }
    database.Execute("UPDATE EMPRESA SET NMEMPRESA = 'Mudada' WHERE CDEMPRESA = '01'");
    testing_support::ServerProcess again(database.Url(), {"--demo-data"});  // not a second time
    EXPECT_EQ(database.QueryText("SELECT COUNT(*) FROM EMPRESA"), "3");
    EXPECT_EQ(database.QueryText("SELECT NMEMPRESA FROM EMPRESA WHERE CDEMPRESA = '01'"), "Mudada");
}

TEST(AppServerStart, UnreachableDatabaseIsAClearMessageAndANonZeroExit) {
    const auto result = testing_support::RunServerBinary(
        {"--db", "postgresql://vor:segredo@127.0.0.1:1/vor17000?connect_timeout=2", "--listen", "127.0.0.1:0"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.output.find("postgresql://vor:***@127.0.0.1:1/vor17000"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("segredo"), std::string::npos) << result.output;
    const auto malformed = testing_support::RunServerBinary({"--db", "postgresql://u:p%zz@127.0.0.1:1/db"});
    EXPECT_EQ(malformed.exit_code, 1);
    EXPECT_NE(malformed.output.find("Não foi possível abrir o banco de dados 'postgresql://u:***@127.0.0.1:1/db'"),
              std::string::npos)
        << malformed.output;
    EXPECT_EQ(malformed.output.find("p%zz"), std::string::npos) << malformed.output;
    EXPECT_EQ(testing_support::RunServerBinary({"--listen", "nowhere"}).exit_code, 2);
    EXPECT_EQ(testing_support::RunServerBinary({}).exit_code, 2);
}

}  // namespace
