#include "driver.h"

// Driver commands of the play kit: input actions, bodies, ray casts.
void register_kit_commands() {}
