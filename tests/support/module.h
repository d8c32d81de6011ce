#pragma once

#include "iso11898.h"

// The exports of the module under test.
struct Module {
  decltype(&ISO11898_Connect) Connect;
  decltype(&ISO11898_Disconnect) Disconnect;
  decltype(&ISO11898_GetHardwareStatus) GetHardwareStatus;
  decltype(&ISO11898_Ioctl) Ioctl;
  decltype(&ISO11898_Read) Read;
  decltype(&ISO11898_Write) Write;
};

// Throws if the module does not load.
Module LoadModule();
