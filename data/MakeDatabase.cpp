// Build tool: writes one delivered database file from its schema script.
#include <cstdio>
#include <fstream>
#include <sqlite3.h>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <script.sql> <database file>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream script;
    script << in.rdbuf();

    // The script is built into a neighbouring temporary file and renamed at the end, so a failing
    // script leaves an earlier target as it was.
    const std::string target = argv[2];
    const std::string temp = target + ".tmp";
    // A leftover from an interrupted run would be opened as an existing database, and the script
    // would meet its old tables.
    std::remove(temp.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(temp.c_str(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "cannot create %s\n", temp.c_str());
        return 1;
    }
    char* error = nullptr;
    // VACUUM cannot run inside a transaction, so it follows COMMIT. The semicolon before COMMIT
    // ends a script whose last statement lacks one.
    const std::string all = "PRAGMA journal_mode=DELETE; BEGIN;" + script.str() + "; COMMIT; VACUUM;";
    if (sqlite3_exec(db, all.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error ? error : "error");
        sqlite3_free(error);
        sqlite3_close(db);
        std::remove(temp.c_str());
        return 1;
    }
    sqlite3_close(db);
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "cannot write %s\n", target.c_str());
        return 1;
    }
    return 0;
}
