// Shared fixture of the camera tests: a clean decompressor state and captured messages.
#ifndef VORNEX_TESTS_CAMERA_CAMERA_FIXTURE_H
#define VORNEX_TESTS_CAMERA_CAMERA_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "camera/detail/state.h"

class CameraTest : public testing::Test {
 protected:
  void SetUp() override {
    vornex::camera::reset_camera_state();
    messages_ = std::tmpfile();
    ASSERT_NE(messages_, nullptr);
    vornex::camera::set_camera_message_stream(messages_);
  }
  void TearDown() override {
    vornex::camera::set_camera_message_stream(nullptr);
    vornex::camera::reset_camera_state();
    if (messages_ != nullptr) std::fclose(messages_);
  }
  // Everything the decompressor wrote since the test began.
  std::string messages() {
    std::fflush(messages_);
    std::rewind(messages_);
    std::string text;
    for (int c = std::getc(messages_); c != EOF; c = std::getc(messages_))
      text.push_back(static_cast<char>(c));
    std::fseek(messages_, 0, SEEK_END);
    return text;
  }

 private:
  std::FILE* messages_ = nullptr;
};

#endif  // VORNEX_TESTS_CAMERA_CAMERA_FIXTURE_H
