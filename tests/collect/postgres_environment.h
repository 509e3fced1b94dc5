// One PostgreSQL server for a whole test program, as a GoogleTest environment: started
// before the first test, stopped after the last.
//
//     auto* const kEnvironment = static_cast<PostgresEnvironment*>(
//         ::testing::AddGlobalTestEnvironment(new PostgresEnvironment(folder)));
//     ... kEnvironment->Server()->ConnectionString("db") ...
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <utility>

#include "postgres_server.h"

class PostgresEnvironment : public ::testing::Environment {
  public:
    explicit PostgresEnvironment(std::filesystem::path base) : base(std::move(base)) {}

    void SetUp() override {
        auto started = std::make_unique<PostgresServer>(base);
        ASSERT_EQ(started->Start(), "");
        server = std::move(started);
    }
    void TearDown() override { server.reset(); }

    // The server while the tests run; null when it did not start.
    PostgresServer* Server() const { return server.get(); }

  private:
    std::filesystem::path base;
    std::unique_ptr<PostgresServer> server;
};
