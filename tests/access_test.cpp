// Who may talk to the server: the shared secret, TLS with a checked certificate, and the
// number of connections one address may hold.
#include <gtest/gtest.h>
#include <poll.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include "access_control.h"
#include "app_server.h"
#include "host_session.h"
#include "hostlib/net/net_connection.h"
#include "support/backends.h"
#include "support/recording_host.h"
#include "testkit/eventually.h"
#include "testkit/server_process.h"

using namespace hostlib;
using testing_support::RawHttpConnection;
using testing_support::RpcPost;

namespace fs = std::filesystem;

namespace {

const char* const kConnect = "GET /rpc/VOR17000.rdmDataEmissao HTTP/1.1\r\nHost: 127.0.0.1\r\n";

class Access : public ::testing::Test {
protected:
    Access() : database(testing_support::Backend::SQLite), folder(fs::temp_directory_path() / Unique("access")) {
        database.LoadDemo();
        fs::create_directories(folder);
    }
    ~Access() override { fs::remove_all(folder); }

    static std::string Unique(const std::string& what) {
        return "vor17000_" + what + "_" + std::to_string(::getpid()) + "_" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    // A self-signed certificate for 127.0.0.1 and localhost.
    void MakeCertificate(const std::string& name) {
        const std::string key = (folder / (name + ".key")).string();
        const std::string cert = (folder / (name + ".pem")).string();
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
            "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
            key + "' -out '" + cert + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string File(const std::string& name) const { return (folder / name).string(); }
    std::string TokenFile(const std::string& token) {
        std::ofstream(File("token")) << token << "\n";
        return File("token");
    }
    static std::unique_ptr<TNetConnection> Connection(unsigned short port) {
        auto connection = std::make_unique<TNetConnection>(nullptr, "netTeste");
        connection->ServerName = "VOR17000.rdmDataEmissao";
        connection->Port = port;
        return connection;
    }

    testing_support::TestDatabase database;
    fs::path folder;
};

TEST_F(Access, WithATokenEveryRequestMustCarryIt) {
    testing_support::ServerProcess server(database.Url(), {"--token-file", TokenFile("s3gr3d0-compartilhado")});
    RawHttpConnection none(server.Port());
    auto refused = none.Exchange(std::string(kConnect) + "\r\n");
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body.find("s3gr3d0"), std::string::npos);
    RawHttpConnection wrong(server.Port());
    EXPECT_EQ(wrong.Exchange(std::string(kConnect) + "Authorization: Bearer errado\r\n\r\n").status, 401);
    RawHttpConnection right(server.Port());
    EXPECT_EQ(right.Exchange(std::string(kConnect) + "Authorization: Bearer s3gr3d0-compartilhado\r\n\r\n").status,
              200);
    // A call without the token changes nothing.
    RawHttpConnection post(server.Port());
    EXPECT_EQ(
        post.Exchange(
                RpcPost(R"({"jsonrpc":"2.0","id":1,"method":"UpDtLocal","params":["2030-01-01T00:00:00","0001"]})"))
            .status,
        401);
    EXPECT_EQ(database.QueryText("SELECT DTULTEMISLCE FROM LOCALEMISSAO WHERE CDLOCALEMIS = '0001'"),
              "2024-06-30 00:00:00");

    auto client = Connection(server.Port());
    EXPECT_THROW(client->SetConnected(true), ENetConnectionError);
    client->Token = "s3gr3d0-compartilhado";
    EXPECT_NO_THROW(client->AppServer().Call("GetMaxData", {std::string("CTRL01")}));
}

TEST_F(Access, TlsWithTheServersCertificateChecked) {
    MakeCertificate("server");
    MakeCertificate("other");
    testing_support::ServerProcess server(database.Url(),
                                          {"--tls-cert", File("server.pem"), "--tls-key", File("server.key")});
    auto client = Connection(server.Port());
    client->TlsCaFile = File("server.pem");
    // Several calls on the one kept-alive TLS connection.
    for (int i = 0; i < 5; ++i) {
        const auto result = client->AppServer().Call("GetMaxData", {std::string("CTRL03")});
        EXPECT_EQ(result["rows"][0][0], "2024-05-15T14:30:00");
    }

    // A certificate this client does not trust is refused.
    auto doubting = Connection(server.Port());
    doubting->TlsCaFile = File("other.pem");
    doubting->ConnectTimeout = std::chrono::milliseconds(3000);
    EXPECT_THROW(doubting->SetConnected(true), ENetConnectionError);
    // The right certificate for the wrong name is refused too.
    auto misnamed = Connection(server.Port());
    misnamed->Host = "127.0.0.2";
    misnamed->TlsCaFile = File("server.pem");
    EXPECT_THROW(misnamed->SetConnected(true), ENetConnectionError);
    // Plain HTTP gets no answer from a TLS server.
    RawHttpConnection plain(server.Port());
    EXPECT_NE(plain.Exchange(std::string(kConnect) + "\r\n", 2000).status, 200);
    auto plain_client = Connection(server.Port());
    plain_client->ReadTimeout = std::chrono::milliseconds(2000);
    EXPECT_THROW(plain_client->SetConnected(true), ENetConnectionError);
}

TEST_F(Access, ATlsRequestTricklingInIsClosedAtTheRequestTimeout) {
    namespace asio = boost::asio;
    MakeCertificate("server");
    testing_support::ServerProcess server(database.Url(), {"--quiet", "--tls-cert", File("server.pem"), "--tls-key",
                                                           File("server.key"), "--request-timeout", "1"});
    asio::io_context io;
    asio::ssl::context context(asio::ssl::context::tls_client);
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
    stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), server.Port()});
    stream.handshake(asio::ssl::stream_base::client);
    const auto start = std::chrono::steady_clock::now();
    boost::system::error_code ec;
    for (char c : std::string("GET /")) {
        asio::write(stream, asio::buffer(&c, 1), ec);
        if (ec) break;  // closed under the trickle already
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // A blocking read would wait for ever if the server never closed: wait a bounded time.
    pollfd ready{stream.next_layer().native_handle(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 6000), 1) << "the server kept the trickling request open";
    char byte = 0;
    if (!ec) stream.read_some(asio::buffer(&byte, 1), ec);
    EXPECT_TRUE(ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
                ec == asio::error::connection_reset || ec == asio::error::broken_pipe)
        << ec.message();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(Access, TheHostsEmbeddedServerTakesOnlyItsOwnSecret) {
    host::HostOptions options;
    options.mode = host::HostMode::Headless;
    options.database_url = database.Url();
    options.module_path = MODULE_FILE;
    testing_support::RecordingHost services;
    host::HostSession session(options, services);
    const auto& values = session.Application().Values();
    ASSERT_GE(values.WebToken.size(), 32u);
    RawHttpConnection stranger(static_cast<unsigned short>(values.WebPort));
    EXPECT_EQ(stranger.Exchange(std::string(kConnect) + "\r\n").status, 401);
    RawHttpConnection own(static_cast<unsigned short>(values.WebPort));
    EXPECT_EQ(own.Exchange(std::string(kConnect) + "Authorization: Bearer " + values.WebToken + "\r\n\r\n").status,
              200);
}

TEST_F(Access, ServerRefusesTlsWithoutItsKey) {
    MakeCertificate("server");
    const auto result = testing_support::RunServerBinary(
        {"--db", database.Url(), "--listen", "127.0.0.1:0", "--tls-cert", File("server.pem")});
    EXPECT_EQ(result.exit_code, 2);
    const auto broken =
        testing_support::RunServerBinary({"--db", database.Url(), "--listen", "127.0.0.1:0", "--tls-cert",
                                          File("server.key"), "--tls-key", File("server.key")});
    EXPECT_EQ(broken.exit_code, 1);
}

TEST_F(Access, ConnectionsPerAddressAreLimited) {
    testing_support::ServerProcess server(database.Url(), {"--max-connections-per-address", "3"});
    std::vector<std::unique_ptr<RawHttpConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawHttpConnection>(server.Port()));
        ASSERT_EQ(held.back()->Exchange(std::string(kConnect) + "\r\n").status, 200);
    }
    RawHttpConnection fourth(server.Port());
    const auto refused = fourth.Receive(2000);
    EXPECT_EQ(refused.status, 503);
    EXPECT_TRUE(refused.closed);
    held.pop_back();  // one goes: there is room again
    EXPECT_TRUE(testing_support::Eventually(std::chrono::seconds(1), [&] {
        RawHttpConnection again(server.Port());
        return again.Exchange(std::string(kConnect) + "\r\n", 1000).status == 200;
    }));
}

}  // namespace
