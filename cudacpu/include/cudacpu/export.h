// Marks the exported interface of cudacpu; everything else is hidden.
#pragma once

#define CUDACPU_EXPORT __attribute__((visibility("default")))
