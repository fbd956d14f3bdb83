// Force-included into every host firmware source: the image's main is what the
// simulator runs, so it stays visible while everything else in the image is hidden.
#pragma once

__attribute__((visibility("default"))) int main();
