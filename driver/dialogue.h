// The dialogue front end: the banner, two questions and the run on
// KorvaneIn.txt and KorvaneRes.txt in the current working folder.
#ifndef KORVANE_DIALOGUE_H
#define KORVANE_DIALOGUE_H

// The whole dialogue and run; returns 0 on every path.
int korvane_dialogue();

#endif
