// Small things that every kind of test uses.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

constexpr const char* kSettingsKey = R"(Software\PassThruSupport.04.04\Velquor CAN)";

unsigned ProcessId();

// Waits for the condition. Gives false if it has not come true in a time that only a hang exceeds.
[[nodiscard]] bool Eventually(const std::function<bool()>& condition);

[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...);

void SetRegistryText(const std::string& key, const std::string& name, const std::string& text);
void SetRegistryNumber(const std::string& key, const std::string& name, uint32_t number);

// Makes an empty folder named after the running test the current one.
void EnterScratchFolder();

// A log's lines without their time prefixes. Fails the test if a line has none and is not empty.
Lines ReadLog(const std::string& fileName);
