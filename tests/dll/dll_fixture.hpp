// Every test loads the plug-in afresh and unloads it afterwards, so each one starts with no
// service bound and no callback kept, and the fake host's log empty. The DLL is loaded and
// called through the shared host harness, as zpkhost loads and calls it.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "fake_host.hpp"
#include "host_harness/plugin_library.hpp"
#include "host_harness/request_snapshot.hpp"

namespace varlo::testing {

using harness::PluginLibrary;

// The DLL's path as Windows sees it under wine.
inline std::string PluginDllPath() {
  return harness::WinePath(VARLO_PLUGIN_DLL);
}

// A host lends the request and its texts for the length of the call only: the plug-in must
// hand them back as they were.
inline void ExpectRequestUnchanged(const harness::RequestSnapshot& lent) {
  for (const std::string& change : lent.Changes())
    ADD_FAILURE() << "the plug-in changed what the host lent it: " << change;
}

class PluginDllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetServices();
    ASSERT_EQ(::GetModuleHandleA(PluginDllPath().c_str()), nullptr)
        << "the plug-in is still loaded from an earlier test";
    library_ = std::make_unique<PluginLibrary>();
    std::string error;
    ASSERT_TRUE(library_->Load(PluginDllPath(), error)) << error;
  }
  void TearDown() override {
    library_.reset();
    DetachServices();
  }

  PluginLibrary& dll() { return *library_; }

  // Binds all 19 entries of a set.
  std::int32_t Bind(const HostArray& array) {
    return dll().Init(harness::kServiceVersion, array.data(),
                      static_cast<std::int32_t>(array.size()));
  }

  std::int32_t Import(const RequestFields& fields) {
    const RequestBytes request = MakeRequest(fields);
    const harness::RequestSnapshot lent(request.data());
    const std::int32_t answer = dll().Import(request.data());
    ExpectRequestUnchanged(lent);
    return answer;
  }

 private:
  std::unique_ptr<PluginLibrary> library_;
};

}  // namespace varlo::testing
