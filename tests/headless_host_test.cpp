// vor17000-host --headless as a process: commands in, JSON lines out.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/backends.h"
#include "testkit/server_process.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

struct HostRun {
    std::vector<Json> lines;
    int exit_code = -1;
};

// Runs the host with `input` on its standard input; `prefix` goes before the command
// (environment settings).
HostRun RunHost(const std::string& input, const std::string& arguments = "", const std::string& prefix = "") {
    const fs::path input_file = fs::temp_directory_path() / ("vor17000_input_" + std::to_string(::getpid()));
    std::ofstream(input_file) << input;
    // The demo database goes to a folder of the test's own, never the user's.
    const fs::path data_home = fs::temp_directory_path() / ("vor17000_data_" + std::to_string(::getpid()));
    const std::string command = prefix + " XDG_DATA_HOME='" + data_home.string() + "' '" HOST_EXE "' --headless " +
                                arguments + " < '" + input_file.string() + "' 2>/dev/null";
    HostRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::string line;
    int c = 0;
    while ((c = std::fgetc(pipe)) != EOF) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        run.lines.push_back(Json::parse(line));  // every line must be one JSON object
        line.clear();
    }
    const int status = ::pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    fs::remove(input_file);
    fs::remove_all(data_home);
    return run;
}

TEST(HeadlessHost, OpenShowsEveryControlInItsInitialState) {
    const auto run = RunHost("open\nstate\n");
    ASSERT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.lines.size(), 1u);
    const Json& state = run.lines[0];
    EXPECT_EQ(state["open"], true);
    EXPECT_EQ(state["focus"], "medCdEmpresa");
    const Json& controls = state["controls"];
    for (const char* name :
         {"lblCodTela",   "grbDadosRel",    "panMenu",      "panBotoes",     "sbtConfirma",   "panStatus",
          "lblStatus",    "lblEmpresa",     "medCdEmpresa", "btpEmpresa",    "edtNmEmpresa",  "lblInscEstad",
          "medInscEstad", "btpInscEstad",   "lblInscMuni",  "medInscMuni",   "btpInscMuni",   "lblSerie",
          "edtCdSerie",   "btpSerie",       "bvl1",         "lblLocal",      "edtCdLocal",    "btpLocal",
          "edtDsLocal",   "bvlLocal",       "panData",      "lblDtprocessa", "depDtUltEmiss", "medDiaSem",
          "lblProxData",  "depProxDtEmiss", "medProxDiaSem"}) {
        EXPECT_TRUE(controls.contains(name)) << name;
    }
    EXPECT_EQ(controls.size(), 33u);
    const auto empty_edit = [](bool enabled, const char* color) {
        return Json{{"text", ""}, {"enabled", enabled}, {"color", color}, {"selStart", 0}, {"selLength", 0}};
    };
    EXPECT_EQ(controls["medCdEmpresa"], empty_edit(true, "clInfoBk"));
    EXPECT_EQ(controls["edtCdLocal"], empty_edit(false, "clBtnFace"));
    EXPECT_FALSE(controls["lblEmpresa"].contains("selStart"));  // only edits have a caret
    EXPECT_EQ(controls["depProxDtEmiss"]["enabled"], false);
    EXPECT_EQ(controls["lblCodTela"]["text"], "VOR17000");
}

TEST(HeadlessHost, TypingAndFocusMovesOnTheDemoDatabase) {
    auto run = RunHost(
        "open\nevents\nfocus medCdEmpresa\ntype 1\ntab\nstate\ntype isento\ntab\ntype  x y \nbackspace 2\n"
        "state\nevents\n");
    ASSERT_EQ(run.lines.size(), 4u);
    // Opening connects under the wait animation.
    EXPECT_EQ(run.lines[0], (Json{{"events", {{{"type", "busy"}, {"kind", 0}, {"caption", ""}}, {{"type", "idle"}}}}}));
    run.lines.erase(run.lines.begin());
    EXPECT_EQ(run.lines[0]["focus"], "medInscEstad");
    EXPECT_EQ(run.lines[0]["controls"]["medCdEmpresa"]["text"], "01");
    EXPECT_EQ(run.lines[0]["controls"]["edtNmEmpresa"]["text"], "Comercial Aurora Ltda");
    EXPECT_EQ(run.lines[1]["focus"], "medInscMuni");
    EXPECT_EQ(run.lines[1]["controls"]["medInscEstad"]["text"], "ISENTO");
    EXPECT_EQ(run.lines[1]["controls"]["medInscMuni"]["text"], " x ");  // `type` keeps its blanks
    EXPECT_EQ(run.lines[2]["events"].size(), 0u);
}

TEST(HeadlessHost, LongLinesAndHugeRepeatCountsEndPromptlyWithTheRightText) {
    // Each keystroke must cost the same however long the text, and a held backspace must stop
    // once the field is empty: otherwise this run takes minutes instead of a moment.
    std::string long_text;
    for (int i = 0; i < 100000; ++i) long_text += "é";
    const auto run = RunHost("open\nfocus medInscMuni\ntype " + long_text +
                             "\nstate\nbackspace 2147483647\nstate\n"
                             "type ab\nbackspace 2147483647\nbackspace 1\ntype c\nstate\nevents\n");
    ASSERT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[0]["focus"], "medInscMuni");
    const std::string typed = run.lines[0]["controls"]["medInscMuni"]["text"];
    EXPECT_TRUE(typed == long_text) << typed.size() << " bytes";  // not the whole text on failure
    EXPECT_EQ(run.lines[1]["controls"]["medInscMuni"]["text"], "");
    EXPECT_EQ(run.lines[1]["focus"], "medInscMuni");
    EXPECT_EQ(run.lines[2]["controls"]["medInscMuni"]["text"], "c");
    EXPECT_EQ(run.lines[3]["events"].size(), 2u);  // the opening's busy and idle: no error
}

TEST(HeadlessHost, UnregisteredCompanyShowsItsMessageAndKeepsTheFocus) {
    const auto run = RunHost("open\nevents\nfocus medCdEmpresa\ntype 77\ntab\nevents\nstate\n");
    ASSERT_EQ(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[1], (Json{{"events", {{{"type", "error"}, {"text", "Empresa não cadastrada."}}}}}));
    EXPECT_EQ(run.lines[2]["focus"], "medCdEmpresa");
}

TEST(HeadlessHost, UsesARunningServerWhenToldAndShowsWhenItIsDown) {
    testing_support::TestDatabase database(testing_support::Backend::SQLite);
    database.LoadDemo();
    testing_support::ServerProcess server(database.Url());
    const std::string input =
        "set EmprProc 01\nset IEstProc 110042490114\nset IMunProc 4587123\nopen\nevents\nstate\ndrift\n";
    const auto run =
        RunHost(input, "--db '" + database.Url() + "' --server 127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_EQ(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[0]["events"].size(), 2u);  // busy and idle, no failure
    EXPECT_EQ(run.lines[1]["controls"]["edtNmEmpresa"]["text"], "Comercial Aurora Ltda");
    EXPECT_EQ(run.lines[1]["focus"], "edtCdSerie");
    EXPECT_NE(server.Log().find("connect"), std::string::npos);
    EXPECT_TRUE(run.lines[2].contains("drift")) << run.lines[2];

    server.Stop();
    const auto down =
        RunHost(input, "--db '" + database.Url() + "' --server 127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_EQ(down.lines.size(), 3u);
    EXPECT_NE(down.lines[2].value("error", "").find("Não foi possível conectar"), std::string::npos) << down.lines[2];
    const Json& events = down.lines[0]["events"];
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1]["type"], "exception");
    EXPECT_EQ(events[2]["type"], "idle");
    EXPECT_EQ(down.lines[1]["open"], true);
}

// The host's defaults and processing date of the demo scenarios.
const char* const kDemoDefaults =
    "set EmprProc 01\nset IEstProc 110042490114\nset IMunProc 4587123\nset FiliProc 1\n"
    "set DataProc 1 10/12/2024\n";

TEST(HeadlessHost, SeriesScenariosOnTheDemoDatabase) {
    const auto run = RunHost(std::string(kDemoDefaults) +
                             "open\ntype 1\ntab\nstate\n"  // the day after the last issue date
                             "focus edtCdSerie\nclear\ntype 5\ntab\nevents\nstate\n"                // processing date
                             "focus edtCdSerie\nclear\ntype 7\ntab\nstate\ntype 2\ntab\nstate\n");  // location
    ASSERT_EQ(run.lines.size(), 5u);
    const Json& first = run.lines[0]["controls"];
    EXPECT_EQ(first["depDtUltEmiss"]["text"], "31/12/2023");
    EXPECT_EQ(first["medDiaSem"]["text"], "Domingo");
    EXPECT_EQ(first["depProxDtEmiss"]["text"], "01/01/2024");
    EXPECT_EQ(first["medProxDiaSem"]["text"], "Segunda-feira");
    EXPECT_EQ(run.lines[0]["focus"], "depProxDtEmiss");

    const Json& events = run.lines[1]["events"];
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["type"], "alert");
    EXPECT_EQ(events.back()["dlgType"], "information");
    EXPECT_EQ(events.back()["buttons"], (Json{"OK"}));
    EXPECT_EQ(run.lines[2]["controls"]["depProxDtEmiss"]["text"], "10/12/2024");
    EXPECT_EQ(run.lines[2]["controls"]["depProxDtEmiss"]["enabled"], false);
    EXPECT_EQ(run.lines[2]["focus"], "medCdEmpresa");

    EXPECT_EQ(run.lines[3]["focus"], "edtCdLocal");
    EXPECT_EQ(run.lines[3]["controls"]["edtCdLocal"]["color"], "clInfoBk");
    EXPECT_EQ(run.lines[4]["controls"]["edtCdLocal"]["text"], "0002");
    EXPECT_EQ(run.lines[4]["controls"]["edtDsLocal"]["text"], "Filial - Campinas");
    EXPECT_EQ(run.lines[4]["controls"]["depProxDtEmiss"]["text"], "12/03/2024");
}

TEST(HeadlessHost, PickEverythingFromTheListsChangeTheDateAndConfirm) {
    testing_support::TestDatabase database(testing_support::Backend::SQLite);
    database.LoadDemo();
    const auto run = RunHost(
        "caller frmNF\nopen true frmNF\n"
        "pick 1\nclick btpEmpresa\npick 1\nclick btpInscEstad\npick 1\nclick btpInscMuni\n"
        "pick 3\nclick btpSerie\nfocus edtCdSerie\ntab\nstate\nevents\n"
        "clear\ntype 20052024\nclick sbtConfirma\nevents\nstate\nlabel frmNF\n",
        "--db '" + database.Url() + "'");
    ASSERT_EQ(run.lines.size(), 5u);
    const Json& chosen = run.lines[0]["controls"];
    EXPECT_EQ(chosen["medCdEmpresa"]["text"], "01");
    EXPECT_EQ(chosen["edtNmEmpresa"]["text"], "Comercial Aurora Ltda");
    EXPECT_EQ(chosen["medInscEstad"]["text"], "110042490114");
    EXPECT_EQ(chosen["medInscMuni"]["text"], "4587123");
    EXPECT_EQ(chosen["edtCdSerie"]["text"], "3");
    EXPECT_EQ(chosen["depProxDtEmiss"]["text"], "15/05/2024");
    EXPECT_EQ(run.lines[0]["focus"], "depProxDtEmiss");

    std::vector<std::string> types;
    for (const auto& event : run.lines[2]["events"]) types.push_back(event["type"]);
    EXPECT_EQ(types, (std::vector<std::string>{"busy", "idle", "busy", "stored", "idle", "cache", "mainActivate",
                                               "closed"}));
    EXPECT_EQ(run.lines[2]["events"][3]["text"], "Data de emissão 20/05/2024 gravada no controle CTRL03.");
    EXPECT_EQ(run.lines[2]["events"][5]["tables"], (Json{"CTRLNUMENF"}));
    EXPECT_EQ(run.lines[3]["open"], false);
    EXPECT_EQ(run.lines[4], (Json{{"form", "frmNF"}, {"lblDtEmissao", "20/05/2024"}}));
    EXPECT_EQ(database.QueryText("SELECT DTEMISCTNUNF FROM CTRLNUMENF WHERE CDCTRLNUMENF = 'CTRL03'"),
              "2024-05-20 00:00:00");
}

TEST(HeadlessHost, TheDemosSeries3ConfirmsWithTheDateItProposes) {
    testing_support::TestDatabase database(testing_support::Backend::SQLite);
    database.LoadDemo();
    const auto run = RunHost(std::string(kDemoDefaults) +
                                 "open\nfocus edtCdSerie\ntype 3\ntab\nstate\nevents\n"
                                 "click sbtConfirma\nevents\nstate\n",
                             "--db '" + database.Url() + "'");
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[0]["controls"]["depProxDtEmiss"]["text"], "15/05/2024");
    for (const auto& event : run.lines[2]["events"]) EXPECT_NE(event["type"], "error") << event;
    EXPECT_EQ(run.lines[3]["open"], false);
    EXPECT_EQ(database.QueryText("SELECT DTEMISCTNUNF FROM CTRLNUMENF WHERE CDCTRLNUMENF = 'CTRL03'"),
              "2024-05-15 00:00:00");
}

TEST(HeadlessHost, TheHistoryNamesWhoStoredADateAndTheDriftReportTheLaggingControls) {
    testing_support::TestDatabase database(testing_support::Backend::SQLite);
    database.LoadDemo();
    const auto run = RunHost("set Usuario ana maria\n" + std::string(kDemoDefaults) +
                                 "open\nfocus edtCdSerie\ntype 1\ntab\nclick sbtConfirma\n"
                                 "history CTRLNUMENF CTRL01\ndrift\n",
                             "--db '" + database.Url() + "'");
    ASSERT_EQ(run.lines.size(), 2u);
    const Json& history = run.lines[0]["history"];
    ASSERT_EQ(history.size(), 1u) << run.lines[0];
    EXPECT_EQ(history[0]["NMUSUARIO"], "ana maria");
    EXPECT_EQ(history[0]["DTANTERIOR"], "2023-12-31T00:00:00");
    EXPECT_EQ(history[0]["DTNOVA"], "2024-01-01T00:00:00");
    std::map<std::string, std::string> verdicts;
    for (const auto& row : run.lines[1]["drift"]) verdicts[row["CDCTRLNUMENF"]] = row["DSSITUACAO"];
    EXPECT_EQ(verdicts["CTRL09"], "atrasado");
    EXPECT_EQ(verdicts["CTRL01"], "ok");
}

TEST(HeadlessHost, AHistoryRowWithAnOldDateNoFormReadsIsListedWithThatDatesText) {
    testing_support::TestDatabase database(testing_support::Backend::SQLite);
    database.LoadDemo();
    database.Execute(
        "INSERT INTO HISTDTEMISSAO (NMTABELA, CDCHAVE, DTANTERIOR, DTNOVA, NMCLIENTE, NMUSUARIO, DSORIGEM, DTREGISTRO) "
        "VALUES ('CTRLNUMENF', 'CTRL01', '31/12/2023', '2024-01-02 00:00:00', '', 'ana', '', '2024-01-02 10:00:00')");
    const auto run = RunHost("history CTRLNUMENF\n", "--db '" + database.Url() + "'");
    ASSERT_EQ(run.lines.size(), 1u);
    const Json& history = run.lines[0]["history"];
    ASSERT_EQ(history.size(), 1u) << run.lines[0];
    EXPECT_TRUE(history[0]["DTANTERIOR"].is_null());
    EXPECT_EQ(history[0]["DSDTANTERIOR"], "31/12/2023");
    EXPECT_EQ(history[0]["DTNOVA"], "2024-01-02T00:00:00");
}

TEST(HeadlessHost, BytesOfAnyKindFromTheDatabaseOrTheInputNeverBreakTheOutput) {
    testing_support::TestDatabase database(testing_support::Backend::SQLite);
    database.LoadDemo();
    // "Comércio Aurora" as an older system wrote it, in Windows-1252.
    database.Execute(
        "UPDATE EMPRESA SET NMEMPRESA = CAST(X'436F6DE97263696F204175726F7261' AS TEXT) "
        "WHERE CDEMPRESA = '01'");
    const auto run = RunHost(std::string(kDemoDefaults) +
                                 "open\nstate\nfocus edtCdSerie\ntype \xff\xc3(\x80\n"
                                 "state\nset FiliProc \xe9\xe9\nbogus \xfe\n",
                             "--db '" + database.Url() + "'");  // RunHost parses every line as JSON
    ASSERT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[0]["controls"]["edtNmEmpresa"]["text"], "Comércio Aurora");
    EXPECT_EQ(run.lines[1]["controls"]["edtCdSerie"]["text"], "ÿÃ(€");  // read as Windows-1252
    EXPECT_TRUE(run.lines[2].contains("error"));
}

// Keys an older system wrote in Windows-1252 are shown decoded, and what is typed or chosen
// from them finds their rows again, on the screen's own queries and on the server alike.
TEST(HeadlessHost, KeysInTheOldCodePageAreFoundStoredAndProposedFrom) {
    testing_support::TestDatabase database(testing_support::Backend::SQLite);
    database.LoadDemo();
    database.Execute("INSERT INTO LOCALEMISSAO VALUES (CAST(X'53C34F31' AS TEXT), 'Filial antiga', '2024-07-10')");
    database.Execute("INSERT INTO CTRLNUMENF VALUES (CAST(X'43C731' AS TEXT), 'Controle antigo', NULL)");
    database.Execute(
        "INSERT INTO SERIENF VALUES ('01', '110042490114', NULL, 'A', 'Serie antiga', CAST(X'43C731' AS TEXT), 'S', "
        "'N', 'N')");
    database.Execute("INSERT INTO NOTAFISCAL VALUES (CAST(X'43C731' AS TEXT), 1, '2024-08-20 10:00:00')");
    const auto run = RunHost(std::string(kDemoDefaults) +
                                 "open\nfocus edtCdSerie\ntype 7\ntab\ntype SÃO1\ntab\nstate\nclick sbtConfirma\nevents\n"
                                 "open\nfocus edtCdSerie\ntype A\ntab\nstate\nclick sbtConfirma\nevents\n",
                             "--db '" + database.Url() + "'");
    ASSERT_EQ(run.lines.size(), 4u);
    const Json& location = run.lines[0]["controls"];
    EXPECT_EQ(location["edtCdLocal"]["text"], "SÃO1");
    EXPECT_EQ(location["edtDsLocal"]["text"], "Filial antiga");
    EXPECT_EQ(location["depDtUltEmiss"]["text"], "10/07/2024");
    EXPECT_EQ(location["depProxDtEmiss"]["text"], "11/07/2024");
    EXPECT_EQ(run.lines[1]["events"].dump().find("\"error\""), std::string::npos) << run.lines[1];
    EXPECT_EQ(database.QueryText("SELECT DTULTEMISLCE FROM LOCALEMISSAO WHERE CDLOCALEMIS = CAST(X'53C34F31' AS TEXT)"),
              "2024-07-11 00:00:00");
    // The series' control, in the old code page too: its invoice gives the proposal.
    EXPECT_EQ(run.lines[2]["controls"]["depProxDtEmiss"]["text"], "20/08/2024");
    bool stored = false;
    for (const auto& event : run.lines[3]["events"]) {
        EXPECT_NE(event["type"], "error") << event;
        stored = stored || event.value("text", "") == "Data de emissão 20/08/2024 gravada no controle CÇ1.";
    }
    EXPECT_TRUE(stored) << run.lines[3];
    EXPECT_EQ(database.QueryText("SELECT DTEMISCTNUNF FROM CTRLNUMENF WHERE CDCTRLNUMENF = CAST(X'43C731' AS TEXT)"),
              "2024-08-20 00:00:00");
}

TEST(HeadlessHost, DatabaseThatCannotBeOpenedIsAnErrorNamingIt) {
    const auto run = RunHost("open\n", "--db postgresql://vor:segredo@127.0.0.1:1/nada?connect_timeout=2");
    EXPECT_EQ(run.exit_code, 1);
    ASSERT_EQ(run.lines.size(), 1u);
    const std::string error = run.lines[0]["error"];
    EXPECT_NE(error.find("postgresql://vor:***@127.0.0.1:1/nada"), std::string::npos) << error;
    EXPECT_EQ(error.find("segredo"), std::string::npos) << error;
}

TEST(HeadlessHost, AMissingDatabaseFileIsRefusedAndNotCreated) {
    const fs::path typo = fs::temp_directory_path() / ("vor17000_typo_" + std::to_string(::getpid()) + ".db");
    const auto run = RunHost("open\n", "--db 'sqlite:" + typo.string() + "'");
    EXPECT_EQ(run.exit_code, 1);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_NE(run.lines[0]["error"].get<std::string>().find("não existe"), std::string::npos) << run.lines[0];
    EXPECT_FALSE(fs::exists(typo));
}

TEST(HeadlessHost, EditingCommandsWorkAtTheCaretAndStateShowsTheSelection) {
    const auto run = RunHost(
        "open\nfocus medInscMuni\ntype 4587123\nkey home\ntype 9\nstate\n"  // insert at the caret
        "key right\nkey shift+end\nkey delete\nstate\n"                        // Shift+End, then Delete
        "paste 1\t2 3\nselect 1 2\nstate\n"                                    // a paste types its text
        "type x\nkey shift+left\nkey shift+left\nstate\n"                      // typing over the selection
        "key ctrl+a\nkey backspace\nstate\nkey shift+up\n");
    ASSERT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.lines.size(), 6u);
    const auto field = [&](std::size_t line) { return run.lines[line]["controls"]["medInscMuni"]; };
    EXPECT_EQ(field(0), (Json{{"text", "94587123"}, {"enabled", true}, {"color", "clInfoBk"}, {"selStart", 1},
                              {"selLength", 0}}));
    EXPECT_EQ(field(1)["text"], "94");
    EXPECT_EQ(field(2)["text"], "9412 3");
    EXPECT_EQ(field(2)["selStart"], 1);
    EXPECT_EQ(field(2)["selLength"], 2);
    EXPECT_EQ(field(3)["text"], "9x2 3");
    EXPECT_EQ(field(3)["selStart"], 0);
    EXPECT_EQ(field(3)["selLength"], 2);
    EXPECT_EQ(field(4)["text"], "");
    EXPECT_EQ(run.lines[5], (Json{{"error", "tecla desconhecida: shift+up"}}));
}

TEST(HeadlessHost, CommandsThatCannotRunAnswerAnErrorAndTheRestGoesOn) {
    const auto run = RunHost(
        "state\nfocus medCdEmpresa\nopen\nbogus\nfocus nothing\nset Unknown 1\nset WebPort x\nbackspace -1\n"
        "# a comment\n\nopen true nobody\npick 0\nclick medCdEmpresa\nstate\n");
    ASSERT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.lines.size(), 10u);
    EXPECT_EQ(run.lines[0]["open"], false);
    EXPECT_EQ(run.lines[0]["focus"], nullptr);
    for (std::size_t i = 1; i <= 8; ++i) EXPECT_TRUE(run.lines[i].contains("error")) << run.lines[i];
    EXPECT_EQ(run.lines[2]["error"], "comando desconhecido: bogus");
    EXPECT_EQ(run.lines[9]["open"], true);
}

TEST(HeadlessHost, CallerModeAndClosing) {
    const auto run = RunHost("caller frmNF\nopen true frmNF\nevents\nlabel frmNF\nclose\nevents\nstate\nevents\n");
    ASSERT_EQ(run.lines.size(), 5u);
    EXPECT_EQ(run.lines[1], (Json{{"form", "frmNF"}, {"lblDtEmissao", ""}}));
    ASSERT_EQ(run.lines[2]["events"].size(), 1u);
    EXPECT_EQ(run.lines[2]["events"][0]["type"], "closed");
    EXPECT_EQ(run.lines[3]["open"], false);
    EXPECT_EQ(run.lines[4]["events"].size(), 0u);  // events are forgotten once listed
}

TEST(HeadlessHost, ABadIniProcArgumentReachesTheErrorDisplay) {
    const auto run = RunHost("caller frmNF\nopen talvez frmNF\nevents\nstate\n");
    ASSERT_EQ(run.lines.size(), 2u);
    const Json& events = run.lines[0]["events"];
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "exception");
    EXPECT_NE(events[0]["text"].get<std::string>().find("(Boolean)"), std::string::npos);
    EXPECT_EQ(run.lines[1]["open"], false);
}

TEST(HeadlessHost, MissingModuleIsAnErrorNamingTheFile) {
    const auto run = RunHost("open\n", "--module /nonexistent/Pkg_Vor17000.so");
    EXPECT_EQ(run.exit_code, 1);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_NE(run.lines[0]["error"].get<std::string>().find("/nonexistent/Pkg_Vor17000.so"), std::string::npos);
}

TEST(HeadlessHost, LanguageResourceBesideTheModuleReplacesItsTexts) {
    // A deep folder: the resource is found by the module's whole path, however long.
    fs::path folder = fs::temp_directory_path() / ("vor17000_lang_" + std::to_string(::getpid()));
    for (int i = 0; i < 12; ++i) folder /= "a-rather-long-folder-name-to-pass-old-path-limits";
    fs::create_directories(folder);
    const fs::path module = folder / "Pkg_Vor17000.so";
    fs::copy_file(MODULE_FILE, module, fs::copy_options::overwrite_existing);
    std::ofstream(module.string() + ".en") << "# English texts\n"
                                              "frmDataEmissao.Caption=Change Issue Date\n"
                                              "lblEmpresa.Caption=Company\n"
                                              "btpEmpresa.Title=Companies\n";
    ASSERT_GT(module.string().size(), 260u);

    const std::string input = "open\nstate\n";
    const auto english = RunHost(input, "--module '" + module.string() + "'", "LANGUAGE=en_US.UTF-8");
    const auto portuguese = RunHost(input, "--module '" + module.string() + "'", "LANGUAGE=pt_BR.UTF-8");
    ASSERT_EQ(english.lines.size(), 1u);
    ASSERT_EQ(portuguese.lines.size(), 1u);
    EXPECT_EQ(english.lines[0]["controls"]["lblEmpresa"]["text"], "Company");
    EXPECT_EQ(english.lines[0]["controls"]["lblSerie"]["text"], "Série");  // not in the file: the module's own
    EXPECT_EQ(portuguese.lines[0]["controls"]["lblEmpresa"]["text"], "Empresa");
    fs::remove_all(fs::temp_directory_path() / ("vor17000_lang_" + std::to_string(::getpid())));
}

}  // namespace
