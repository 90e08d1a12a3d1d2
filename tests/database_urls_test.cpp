// Database URLs: a bad one is a clear error, and no message shows a password.
#include <gtest/gtest.h>

#include "core/db/database_error.h"
#include "core/db/database_url.h"
#include "hostlib/db/data_module.h"

using namespace hostlib;

namespace {

TEST(DatabaseUrls, BadUrlsAreClearErrorsWithoutThePassword) {
    TdtmDBGeral module(nullptr, "dtm");
    try {
        module.Open("mysql://root@host/db");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Category(), DatabaseErrorCategory::ConnectionFailed);
        EXPECT_NE(std::string(e.what()).find("mysql://root@host/db"), std::string::npos);
    }
    try {
        module.Open("sqlite:/nonexistent-folder/sub/x.db");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Category(), DatabaseErrorCategory::ConnectionFailed);
        EXPECT_NE(std::string(e.what()).find("sqlite:/nonexistent-folder/sub/x.db"), std::string::npos);
    }
    try {
        module.Open("postgresql://vor:s3gr3d0@127.0.0.1:1/vor17000?connect_timeout=2");
        FAIL();
    } catch (const EDatabaseError& e) {
        const std::string message = e.what();
        EXPECT_EQ(e.Category(), DatabaseErrorCategory::ConnectionFailed);
        EXPECT_NE(message.find("postgresql://vor:***@127.0.0.1:1/vor17000"), std::string::npos) << message;
        EXPECT_EQ(message.find("s3gr3d0"), std::string::npos) << message;
    }
    EXPECT_FALSE(module.Connected());
}

// A '%' of a URL takes two hexadecimal digits after it; anything else is a URL refused with
// the designed sentence, never a crash in the middle of opening.
TEST(DatabaseUrls, AMalformedPercentEscapeIsRefusedWithoutThePassword) {
    TdtmDBGeral module(nullptr, "dtm");
    for (const char* escape : {"p%zz", "p%1z", "p%4", "p%"}) {
        SCOPED_TRACE(escape);
        const std::string url = std::string("postgresql://u:") + escape + "@127.0.0.1:1/db";
        EXPECT_FALSE(ParseDatabaseUrl(url));
        try {
            module.Open(url);
            FAIL() << "opened " << url;
        } catch (const EDatabaseError& e) {
            const std::string message = e.what();
            EXPECT_EQ(e.Category(), DatabaseErrorCategory::ConnectionFailed);
            EXPECT_EQ(message.rfind("Não foi possível abrir o banco de dados 'postgresql://u:***@127.0.0.1:1/db'", 0),
                      0u)
                << message;
            EXPECT_EQ(message.find(escape), std::string::npos) << message;
        }
    }
    const auto escaped = ParseDatabaseUrl("postgresql://u:p%41%2f@h/db");
    ASSERT_TRUE(escaped);
    EXPECT_NE(escaped->PostgresKeywords().find("password='pA/'"), std::string::npos) << escaped->PostgresKeywords();
}

TEST(DatabaseUrls, RedactionCoversQueryPasswords) {
    const auto url = ParseDatabaseUrl("postgresql://u@h/db?password=abc&sslmode=disable");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->Redacted(), "postgresql://u@h/db?password=***&sslmode=disable");
    EXPECT_FALSE(ParseDatabaseUrl("sqlite:"));
    EXPECT_EQ(ParseDatabaseUrl("sqlite:/tmp/a b.db")->path, "/tmp/a b.db");
}

}  // namespace
