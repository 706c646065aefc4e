#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/Application.h"

namespace {
std::string Events;

// Stands for the main window: a component the module's create handler makes.
struct Inner : TComponent {
  void Destroy() override { Events += "inner;"; }
};
Inner *InnerRef = nullptr;

// Stands for the start-up data module: it creates the inner one while it is
// being created, as the module creates the main window.
struct Outer : TComponent {
  void Create() override { Application.CreateForm(InnerRef); }
  void Destroy() override { Events += "outer;"; }
};
Outer *OuterRef = nullptr;

} // namespace

TEST(Application, DestroysWhatACreateHandlerMadeBeforeItsMaker) {
  Events.clear();
  Application.CreateForm(OuterRef);
  ASSERT_NE(OuterRef, nullptr);
  ASSERT_NE(InnerRef, nullptr);
  Application.Finish();
  EXPECT_EQ(Events, "inner;outer;");
}
