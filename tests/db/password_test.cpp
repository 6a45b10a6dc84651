// No password is ever shown, however the URL spells it and whatever libpq says back about it:
// each URL is shown, connected to, and collected into (--once, against a database that is not
// there or a URL libpq refuses), and every word of it is searched for the password. Also which
// connection failures end at once (the URL's own fault) and which are tried again.
#include "collector.h"
#include "pg_connection.h"

#include <gtest/gtest.h>

namespace pxr7 {
namespace {

class Said : public CollectObserver {
public:
    void collectEvent(const CollectEvent& event) override {
        words += event.station + "\n" + event.reason + "\n" + event.bench + "\n";
    }
    std::string words;
};

struct Case {
    std::string url;
    std::vector<std::string> secrets; // none of which may be shown, in any form
    DbProblem problem;
};

// 127.0.0.1:1 refuses at once: no server is there.
const Case kCases[] = {
    {"postgresql://pxr7:S3cretPW@127.0.0.1:1/pxr7", {"S3cretPW"}, DbProblem::Away},
    {"postgresql://pxr7:S3cretPW@[::1/pxr7", {"S3cretPW"}, DbProblem::BadUrl},
    // Unescaped, these end the password early for libpq, which then quotes the rest.
    {"postgresql://pxr7:S3cr/etPW@127.0.0.1:1/pxr7",
     {"S3cr/etPW", "S3cr", "etPW"},
     DbProblem::BadUrl},
    {"postgresql://pxr7:S3cr?etPW@127.0.0.1:1/pxr7",
     {"S3cr?etPW", "S3cr", "etPW"},
     DbProblem::Away},
    {"postgresql://pxr7:S3cr@etPW@127.0.0.1:1/pxr7",
     {"S3cr@etPW", "S3cr", "etPW@127"},
     DbProblem::Away},
    {"postgresql://pxr7:S3cr%25etPW@127.0.0.1:1/pxr7",
     {"S3cr%25etPW", "S3cr%etPW"},
     DbProblem::Away},
    {"postgresql://pxr7:S3cr%zzetPW@127.0.0.1:1/pxr7",
     {"S3cr%zzetPW", "zzetPW"},
     DbProblem::BadUrl},
    {"postgresql://pxr7:S3cretPW@127.0.0.1:abc/pxr7", {"S3cretPW"}, DbProblem::BadUrl},
    {"postgresql://pxr7@127.0.0.1:1/pxr7?password=S3cretPW&sslmode=bogus",
     {"S3cretPW"},
     DbProblem::BadUrl},
    {"postgresql://pxr7@127.0.0.1:1/pxr7?password=S3c%zzretPW",
     {"S3c%zzretPW", "zzretPW"},
     DbProblem::BadUrl},
    {"postgresql://pxr7@127.0.0.1:1/pxr7?pass%77ord=S3cretPW", {"S3cretPW"}, DbProblem::Away},
    {"postgresql://pxr7@127.0.0.1:1/pxr7?PASS%57ORD=S3cretPW", {"S3cretPW"}, DbProblem::BadUrl},
    {"postgresql://pxr7@127.0.0.1:1/pxr7?port=x&password=S3cretPW",
     {"S3cretPW"},
     DbProblem::BadUrl},
    {"host=127.0.0.1 port=1 password=S3cretPW", {"S3cretPW"}, DbProblem::Away},
    {"host=127.0.0.1 port=1 password = 'S3c ret\\'PW'",
     {"S3c ret\\'PW", "S3c ret'PW"},
     DbProblem::Away},
    {"host=127.0.0.1 port=1 pass%77ord=S3cretPW", {"S3cretPW"}, DbProblem::BadUrl},
    {"host=127.0.0.1 port=1 sslmode=bogus password=S3cretPW", {"S3cretPW"}, DbProblem::BadUrl},
};

void expectUnshown(const std::string& text, const Case& c, const char* where) {
    for (const std::string& secret : c.secrets) {
        EXPECT_EQ(text.find(secret), std::string::npos)
            << where << " shows " << secret << " of " << c.url << ":\n"
            << text;
    }
}

TEST(Passwords, NeverShownHoweverSpeltAndWhateverLibpqSays) {
    for (const Case& c : kCases) {
        const std::string shown = urlWithoutPassword(c.url);
        expectUnshown(shown, c, "the URL shown");
        EXPECT_NE(shown.find("***"), std::string::npos) << shown;
        PgConnection db;
        const DbStatus status = db.connect(c.url);
        expectUnshown(status.message, c, "the connection's failure");
        EXPECT_EQ(status.problem, c.problem) << c.url << ": " << status.message;

        Said said;
        CollectSettings settings;
        settings.stations = {"http://127.0.0.1:1"};
        settings.database = c.url;
        settings.once = true;
        const CollectResult result = runCollector(settings, said, {});
        expectUnshown(said.words + result.reason, c, "the collector");
        EXPECT_EQ(result.outcome, c.problem == DbProblem::BadUrl ? CollectOutcome::DatabaseRefused
                                                                 : CollectOutcome::DatabaseAway)
            << c.url << ": " << result.reason;
    }
}

TEST(Passwords, ShownUrlsKeepWhatIsNotAPassword) {
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql:///pxr7?host=/tmp/pg&user=root", "postgresql:///pxr7?host=/tmp/pg&user=root"},
        {"postgresql://u:a/b?c@h/db", "postgresql://u:***@h/db"},
        {"postgresql://u@h/db?pass%77ord=x&sslmode=require",
         "postgresql://u@h/db?pass%77ord=***&sslmode=require"},
        {"host=h password='a b' user=u", "host=h password='***' user=u"},
    };
    for (const auto& [url, shown] : cases) {
        EXPECT_EQ(urlWithoutPassword(url), shown);
    }
}

} // namespace
} // namespace pxr7
