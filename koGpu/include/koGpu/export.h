#pragma once

// Marks the exported interface of koGpu; everything else is hidden.
#define KO_GPU_EXPORT __attribute__((visibility("default")))
