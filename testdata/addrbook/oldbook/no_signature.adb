Some other file
x