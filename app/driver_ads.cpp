#include "driver.h"

// Driver commands of the ad sandbox: the journal, acting on the overlay, fill rules.
void register_ads_commands() {}
