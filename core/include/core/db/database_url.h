#pragma once
// Database URLs: "sqlite:PATH" or "postgresql://user[:password]@host[:port]/dbname".
#include <optional>
#include <string>

namespace hostlib {

enum class DatabaseKind { SQLite, PostgreSQL };

struct DatabaseUrl {
    DatabaseKind kind = DatabaseKind::SQLite;
    std::string text;  // as given
    std::string path;  // SQLite: the file

    // The URL with any password replaced, fit for messages and logs.
    std::string Redacted() const;
    // PostgreSQL: the URL as libpq keywords ("host=... port=... dbname=..."), values quoted.
    std::string PostgresKeywords() const;
};

// Nothing when the text is neither form, or a '%' in it is not followed by two hexadecimal
// digits.
std::optional<DatabaseUrl> ParseDatabaseUrl(const std::string& text);
// Any text meant as a URL, fit for messages: a PostgreSQL URL's password replaced, even in
// one that ParseDatabaseUrl refuses.
std::string RedactedUrlText(const std::string& text);

}  // namespace hostlib
