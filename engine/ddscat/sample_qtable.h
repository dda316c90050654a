// A qtable as DDSCAT 7.3.3 writes it (two wavelengths, the second's Q_abs run into the number
// before it), for the tests of its readers and of what is made from them.
#pragma once

inline constexpr const char kQtable[] =
    " DDSCAT --- DDSCAT 7.3.3 [20.07.16]\n"
    " TARGET --- >example\n"
    "     672 = NAT0 = number of dipoles\n"
    " mat001.dat\n"
    "   aeff       wave       Q_ext     Q_abs      Q_sca     g(1)=<cos>  <cos^2>    Q_bk       Nsca\n"
    " 6.0000E-03 5.0000E-01 6.9471E-03 6.9337E-03 1.3468E-05  1.4604E-03 4.0217E-01 1.6009E-06   214\n"
    " 6.0000E-03 4.0000E-01 7.0000E-03-6.9000E-03 1.0000E-04  1.0000E-03 4.0000E-01 1.0000E-06   214\n";
