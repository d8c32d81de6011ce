/* The build fails if the public header, on its own, is not valid C. */
#include "iso11898.h"
