#include <gtest/gtest.h>

#include <dlfcn.h>

// Both GPU-using libraries carry the hybrid-graphics switch, each its own copy.
TEST(KoImaging, BothLibrariesExportOptimusSwitch) {
    for (const char* path : {KO_IMAGING_LIBRARY, KO_GPU_LIBRARY}) {
        void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        Dl_info info{};
        auto* value = static_cast<int*>(dlsym(lib, "NvOptimusEnablementCuda"));
        ASSERT_NE(value, nullptr) << path;
        ASSERT_NE(dladdr(value, &info), 0);
        EXPECT_STREQ(info.dli_fname, path);
        EXPECT_EQ(*value, 1);
        dlclose(lib);
    }
}
