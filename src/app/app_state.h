// `AppState`, the one state that the commands share: the state connection to
// "store.sqlite" and the calculator engine, each behind its own lock. Built
// once by start-up and never replaced. A command that needs both takes
// `calculator` first and `db` second, so no two holders wait on each other.
#pragma once

#include "src/app/calculator_seat.h"
#include "src/app/locked.h"
#include "src/db/sqlite.h"

namespace quelto::app {

struct AppState {
  AppState(db::Connection connection, Calculator engine)
      : db(std::move(connection)), calculator(std::move(engine)) {}

  Locked<db::Connection> db;
  Locked<Calculator> calculator;
};

}  // namespace quelto::app
