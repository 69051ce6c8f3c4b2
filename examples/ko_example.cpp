// A small application on ko: it links the three libraries from their installed package.
#include <koImaging/export.h>

#include <cstdio>

extern "C" int NvOptimusEnablementCuda;

int main() {
    std::printf("ko example: linked koImaging, koGpu and koQt (switch %d)\n",
                NvOptimusEnablementCuda);
    return 0;
}
