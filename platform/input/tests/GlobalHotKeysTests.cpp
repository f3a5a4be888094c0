// Grabs on the test display with combinations no desktop uses; no key is sent, so nothing
// else on the display sees these tests.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/input/GlobalHotKeys.h"

using namespace qtr::platform;

namespace {

void ensureCoreApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "hotkey-tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

constexpr std::uint32_t kRare = HotKeyModifier::control | HotKeyModifier::alt | HotKeyModifier::shift;

TEST(GlobalHotKeys, TextNamesTheCombination) {
    EXPECT_EQ((HotKeyCombination{"1", HotKeyModifier::control | HotKeyModifier::shift}.text()), "Ctrl+Shift+1");
    EXPECT_EQ((HotKeyCombination{"period", HotKeyModifier::control | HotKeyModifier::shift}.text()), "Ctrl+Shift+.");
    EXPECT_EQ((HotKeyCombination{"5", HotKeyModifier::control | HotKeyModifier::alt | HotKeyModifier::super}.text()),
              "Ctrl+Alt+Meta+5");
    EXPECT_EQ((HotKeyCombination{"p", HotKeyModifier::control | HotKeyModifier::shift}.text()), "Ctrl+Shift+P");
}

TEST(GlobalHotKeys, ACombinationAnotherClientHoldsIsRefusedAndTheOthersStillWork) {
    ensureCoreApp();
    std::string error;
    auto first = GlobalHotKeys::open(&error);
    ASSERT_TRUE(first) << error;
    auto second = GlobalHotKeys::open(&error);
    ASSERT_TRUE(second) << error;

    ASSERT_FALSE(first->add("held", {"F11", kRare}, [] {}));
    auto refused = second->add("wanted", {"F11", kRare}, [] {});
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("Ctrl+Alt+Shift+F11"), std::string::npos) << *refused;
    EXPECT_FALSE(second->isRegistered("wanted"));
    // Another combination of the same client is still grabbed.
    EXPECT_FALSE(second->add("other", {"F10", kRare}, [] {}));
    EXPECT_TRUE(second->isRegistered("other"));

    // Once the holder lets go, the combination can be had.
    first->remove("held");
    EXPECT_FALSE(second->add("wanted", {"F11", kRare}, [] {}));
    // A registrar's grabs end with it.
    second.reset();
    EXPECT_FALSE(first->add("again", {"F11", kRare}, [] {}));
}

TEST(GlobalHotKeys, AnUnknownKeyIsRefusedWithItsName) {
    ensureCoreApp();
    auto keys = GlobalHotKeys::open();
    ASSERT_TRUE(keys);
    auto refused = keys->add("bad", {"NoSuchKeyName", kRare}, [] {});
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("NoSuchKeyName"), std::string::npos);
}

}  // namespace
