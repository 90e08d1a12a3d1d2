// The server's start: the demo data on an empty database, and a database out of reach.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/backends.h"
#include "testkit/server_process.h"

using Json = nlohmann::json;
using testing_support::Backend;
using testing_support::RawHttpConnection;
using testing_support::RpcPost;

namespace {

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
