#pragma once
// The reports database's tables, one schema for every database the server
// can use: migration i brings a database of version i to version i + 1
// (version 0 is an empty database), written once for each dialect. A new
// version adds a step here and never changes an old one.
namespace tachyra::server {

constexpr int SchemaVersion = 7;

struct SchemaMigration {
    const char* sqlite;
    const char* postgresql;
    // After the statements, every report's content key is made again from its
    // bytes (RekeyReportsRule); of reports that then share one, the first id stays.
    bool rekeysReports = false;
    // After the statements, every machine's figures are counted from its
    // reports (RecountMachinesRule; once, after the last step, by the rules
    // of the newest schema).
    bool countsMachines = false;
};

extern const SchemaMigration SchemaMigrations[SchemaVersion];

} // namespace tachyra::server
