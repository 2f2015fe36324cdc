// Every test loads the plug-in afresh and unloads it afterwards, so each one starts with no
// service bound and no callback kept, and the fake host's log empty.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "fake_host.hpp"
#include "plugin_library.hpp"

namespace varlo::testing {

class PluginDllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetServices();
    ASSERT_EQ(::GetModuleHandleA(PluginDllPath().c_str()), nullptr)
        << "the plug-in is still loaded from an earlier test";
    library_ = std::make_unique<PluginLibrary>();
    ASSERT_TRUE(library_->loaded()) << "cannot load " << PluginDllPath();
  }
  void TearDown() override { library_.reset(); }

  PluginLibrary& dll() { return *library_; }

  // Binds all 19 entries of a set.
  std::int32_t Bind(const HostArray& array) {
    return dll().init(1, array.data(), static_cast<std::int32_t>(array.size()));
  }

  std::int32_t Import(const RequestFields& fields) {
    const RequestBytes request = MakeRequest(fields);
    return dll().import(request.data());
  }

 private:
  std::unique_ptr<PluginLibrary> library_;
};

}  // namespace varlo::testing
