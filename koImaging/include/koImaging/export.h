#pragma once

// Marks the exported interface of koImaging; everything else is hidden.
#define KO_IMAGING_EXPORT __attribute__((visibility("default")))
