#pragma once

// Marks the exported interface of koQt; everything else is hidden.
#define KO_QT_EXPORT __attribute__((visibility("default")))
