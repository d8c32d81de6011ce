#include "module.h"

// Natively the module is a shared library that the tests link with.
Module LoadModule() {
  return {ISO11898_Connect, ISO11898_Disconnect, ISO11898_GetHardwareStatus,
          ISO11898_Ioctl,   ISO11898_Read,       ISO11898_Write};
}
