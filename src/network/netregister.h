// Enters every class that travels to or from the server service in the class
// register. Classes that are only ever received are referenced nowhere else,
// so the linker would leave them out of the static library and an incoming
// object of theirs would read as a bad class: the program calls this once at
// start-up and every test program that reads such objects calls it too.
#pragma once

void registerNetworkClasses();
