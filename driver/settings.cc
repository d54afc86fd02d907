/*
 * Defines the process-wide settings and run state, and restores the defaults.
 */
#include "nolt.h"

Settings settings;
RunState run;

void set_default_settings() {
  int16_t keep = settings.max_field_values;
  settings = Settings();
  settings.max_field_values = keep;
}
