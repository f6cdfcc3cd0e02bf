#pragma once

// The permission table the shipped host runs with, resolved for window "main".
#include <gtest/gtest.h>

#include <utility>

#include "config/permissions.h"

namespace tarnwell::testing {

inline config::PermissionTable main_window_table() {
  auto t = config::PermissionTable::resolve(config::granted_permissions(), {"main"}, config::command_scopes(),
                                            config::global_scopes());
  EXPECT_TRUE(t.ok());
  return std::move(t).value();
}

}  // namespace tarnwell::testing
