// SPDX-License-Identifier: GPL-2.0-or-later
// The keys each program publishes: named as canvas-render and the recipes name them, and matched as the
// program reads keys.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "linecanvas/linecanvas.h"
#include "recipe/keys.h"
#include "services/keyboard.h"
#include "services/program_keys.h"
#include "tonecanvas/tonecanvas.h"

namespace {

using services::KeyEvent;
using services::ProgramKey;

TEST(ProgramKeys, AreNamedAsCanvasRenderNamesThem) {
  for (const std::span<const ProgramKey> keys :
       {std::span<const ProgramKey>(tonecanvas::kKeys), std::span<const ProgramKey>(linecanvas::kKeys)}) {
    for (const ProgramKey& key : keys) {
      const std::string name(key.name);
      const std::optional<recipes::Key> typed = recipes::key_named(name);
      ASSERT_TRUE(typed) << name;
      EXPECT_EQ(*typed, services::InputEvent::typed(key.key)) << name;
      EXPECT_EQ(recipes::key_name(*typed), name);
      EXPECT_FALSE(key.action.empty()) << name;
    }
  }
}

TEST(ProgramKeys, MatchAsTheProgramReadsKeys) {
  const auto found = [](std::span<const ProgramKey> keys, KeyEvent key) -> std::string {
    const ProgramKey* k = services::find_program_key(keys, key);
    return k ? std::string(k->name) : "";
  };
  EXPECT_EQ(found(linecanvas::kKeys, {'+', services::scan_code::kKeypadPlus}), "+");  // any key typing '+'
  EXPECT_EQ(found(tonecanvas::kKeys, {0, services::scan_code::kUp}), "up");
  EXPECT_EQ(found(tonecanvas::kKeys, {224, services::scan_code::kUp}),
            "up");                                     // a grey key's 224: no character
  EXPECT_EQ(found(tonecanvas::kKeys, {'H', 35}), "");  // a letter H is no arrow
  EXPECT_EQ(found(tonecanvas::kKeys, {0, services::scan_code::kF1}), "");
  EXPECT_EQ(found(linecanvas::kKeys, {'.', services::scan_code::kPeriod}), "");
}

}  // namespace
