@echo off
C:
cd "sub"
del "b.old"
echo yes| del "a.txt"
del "selfupdate.cmd"
