echo on
echo
echo hello | del a.txt
cd
chdir sub
erase /q b.old a.txt
foo bar
@
|
"cd sub
